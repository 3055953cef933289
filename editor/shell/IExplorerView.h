// The web form explorer's view of its page: navigation, commands, state, a
// snapshot of the document, and the page's events. The browser library
// implements it over the web engine; tests use a fake. Signals come in page
// order.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "editor/shell/PageSnapshot.h"

class QWidget;

class IExplorerView : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~IExplorerView() override = default;

    virtual QWidget* widget() = 0;
    // Loads the address as TypedAddress reads it; a text it refuses raises
    // HttpClient::kUnreadableAddress and nothing loads.
    virtual void navigate(const QString& address) = 0;
    // False when the history cannot move that way.
    virtual bool goBack() = 0;
    virtual bool goForward() = 0;
    virtual void goHome() = 0;
    virtual void goSearch() = 0;
    virtual void stop() = 0;
    virtual void reload() = 0;
    // The browser's commands by number (4 save, 6 print, 7 preview, 8 page
    // setup, 10 properties, 11/12/13/17 edit commands); failures are ignored.
    virtual void execCommand(int oleCommandId, bool prompt) = 0;
    virtual void showFindBar() = 0;
    // A local path for a file: address, else the encoded address.
    virtual QString locationUrl() const = 0;
    virtual bool isLoading() const = 0;
    virtual int progress() const = 0;  // 0..100
    virtual bool hasFocus() const = 0;
    // nullopt: the page holds no HTML document.
    virtual void requestSnapshot(std::function<void(std::optional<PageSnapshot>)> done) = 0;
    // Paints the element last reported by hoverPathChanged yellow on the
    // page when path is still its path (a later report is then on its way);
    // "" takes the mark away. One element at a time carries the mark, and
    // an unmarked element gets its own background back.
    virtual void markHovered(const QString& path) { (void)path; }

signals:
    void beforeNavigate(const QString& url, bool isMainFrame, const QByteArray& postData);
    void navigateError(const QString& url, int statusCode, bool& cancel);
    void documentComplete(const QString& url);  // top level only
    void progressChange(int progress, int progressMax);
    void statusTextChange(const QString& text);
    void newWindow(const QString& url);
    void hoverPathChanged(const QString& path);  // "" = no element
};
