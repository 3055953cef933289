/*
 * Looks up the two atoms of a close request over Qt's own X connection and installs the filter if
 * both were found. From then on nativeEventFilter() sifts native events by type, content, target
 * window and modal state, and queues a close for the one kind it takes.
 */
#include "editor/shell/BlockedCloseFilter.h"

#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>

namespace {

// Waits for the X server's reply, which the caller owns and has to free. A failed request gives 0,
// which is no valid atom and so serves as "not found".
quint32 internAtom(xcb_connection_t* c, const char* name)
{
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(c, 0, quint16(qstrlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    if (!reply)
        return 0;
    const quint32 atom = reply->atom;
    std::free(reply);
    return atom;
}

}  // namespace

BlockedCloseFilter::BlockedCloseFilter(QWidget* window) : window_(window)
{
    auto* app = qGuiApp;
    if (!app)
        return;
    if (auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>()) {
        if (xcb_connection_t* c = x11->connection()) {
            protocols_ = internAtom(c, "WM_PROTOCOLS");
            deleteWindow_ = internAtom(c, "WM_DELETE_WINDOW");
        }
    }
    if (protocols_ != 0 && deleteWindow_ != 0)
        app->installNativeEventFilter(this);
}

BlockedCloseFilter::~BlockedCloseFilter()
{
    if (auto* app = qGuiApp)
        app->removeNativeEventFilter(this);
}

bool BlockedCloseFilter::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (protocols_ == 0 || eventType != "xcb_generic_event_t" || !message || !window_)
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks an event sent by another client; it is masked off so that such messages
    // match too.
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
        return false;
    const auto* request = static_cast<const xcb_client_message_event_t*>(message);
    // Format 32 means the data is read as 32-bit values; the first one names the protocol asked
    // for.
    if (request->format != 32 || request->type != protocols_ || request->data.data32[0] != deleteWindow_)
        return false;
    const QWindow* handle = window_->windowHandle();
    if (!handle || request->window != quint32(handle->winId()))
        return false;
    // Unblocked, Qt delivers the request itself.
    const QWindow* modal = QGuiApplication::modalWindow();
    // When the editor window is itself the modal one, nothing blocks it.
    if (!modal || modal == handle)
        return false;
    // Closed from the event loop, not from inside the platform's event
    // handling; a close of the editor window goes through even while a
    // modal window blocks it.
    QTimer::singleShot(0, window_, [w = window_] {
        if (w)
            w->close();
    });
    // True ends the event's handling here, so Qt does not see the request.
    return true;
}
