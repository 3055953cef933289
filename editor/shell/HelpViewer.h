// The help window: one modeless browser of the bundled HTML help with Back,
// Forward and Home. Links to web addresses open in the user's browser
// through the shell layer; everything else stays in the window. Owned by the
// caller (deleted on close).
#pragma once

#include <QUrl>
#include <QWidget>

class QTextBrowser;

class HelpViewer : public QWidget {
    Q_OBJECT
public:
    HelpViewer(const QUrl& home, QWidget* owner = nullptr);

    QTextBrowser* browser() const { return browser_; }
    QUrl home() const { return home_; }

private:
    void onAnchor(const QUrl& url);

    QTextBrowser* browser_ = nullptr;
    QUrl home_;
};
