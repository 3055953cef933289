// Records what the editor's top level presents: every report the error
// module would show in its dialog, with the log written into a temporary
// folder and no events pumped while a report is built. Restores the module's
// defaults when it goes.
#pragma once

#include <QStringList>
#include <QTemporaryDir>

class TopLevelRecorder {
public:
    TopLevelRecorder();
    ~TopLevelRecorder();
    TopLevelRecorder(const TopLevelRecorder&) = delete;
    TopLevelRecorder& operator=(const TopLevelRecorder&) = delete;

    const QStringList& reports() const { return reports_; }
    // How many reports mention text (a label, a description).
    int count(const QString& text) const;
    void clear() { reports_.clear(); }
    // The log file's text: every top-level report, shown or log-only.
    QString logText() const;

private:
    QTemporaryDir logDir_;
    QStringList reports_;
};
