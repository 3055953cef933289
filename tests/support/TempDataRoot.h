// Points the program folder (GLENMARROW_HOME) and the registry folder
// (GLENMARROW_CONFIG_DIR) at fresh temporary folders, and the resources
// (GLENMARROW_RESOURCES) at the source tree, for the fixture's lifetime.
// The previous values come back on destruction.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

class TempDataRoot {
public:
    TempDataRoot();
    ~TempDataRoot();
    TempDataRoot(const TempDataRoot&) = delete;
    TempDataRoot& operator=(const TempDataRoot&) = delete;

    QString dataRoot() const { return data_; }
    QString configDir() const { return config_; }
    QString resourceRoot() const;

private:
    struct Saved {
        const char* name;
        bool wasSet;
        QByteArray value;
    };
    QTemporaryDir dir_;
    QString data_;
    QString config_;
    Saved saved_[3];
};
