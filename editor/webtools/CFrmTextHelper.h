// Shows facts about a web page in text windows: its HTTP links, its e-mail
// links, the headers and the cookies of a fresh request, or any text. While
// a page loads or a request runs, the thread pumps (every window keeps
// answering) and the calling window is disabled (with the
// wait cursor), so none of its commands re-enters. The text windows are
// ownerless and modeless.
#pragma once

#include <QPointer>
#include <QString>
#include <memory>

class QWidget;
class WebPage;
class frmText;

class CFrmTextHelper {
public:
    static QString noEmailLinksText();

    explicit CFrmTextHelper(QWidget* caller = nullptr);

    // An unset page is created (the caller's reference then holds it); a
    // non-empty url loads it first.
    void ShowHrefs(std::shared_ptr<WebPage>& page, const QString& url);
    void EmailsHrefs(std::shared_ptr<WebPage>& page, const QString& url);
    void Headers(const QString& url);
    void Cookies(const QString& url);
    // Each step ignores its own failure; the window, or null when it could not be made.
    frmText* ShowText(const QString& text, const QString& caption);

private:
    void load(std::shared_ptr<WebPage>& page, const QString& url);
    QPointer<QWidget> caller_;
};
