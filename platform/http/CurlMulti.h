// The libcurl multi handle of one thread, which every CurlHttpTransport of
// that thread joins for its transfers. It is driven two ways:
// - by the Qt event loop: socket notifiers for the sockets curl watches and
//   one single-shot timer for curl's time-out, so asynchronous transfers
//   progress whenever the thread processes events;
// - by driveUntil(), a poll() loop over the same sockets that a synchronous
//   send runs without processing any Qt event.
// Finished transfers are taken out of the multi handle at once; the ends of
// asynchronous ones are queued and delivered by the EventPump, never from
// inside curl or from the code that drove it.
#pragma once

#include <QObject>
#include <QTimer>
#include <curl/curl.h>
#include <deque>
#include <functional>
#include <map>
#include <memory>

#include "platform/pump/EventPump.h"

class QSocketNotifier;

namespace http {

class CurlHttpTransport;

class CurlMulti final : public QObject, public pump::DeliverySource {
public:
    // Created on first use; lives as long as the thread's process.
    static CurlMulti& forThisThread();

    void add(CurlHttpTransport* transport);
    // Takes the transport's handle out of the multi handle if it is in it.
    void remove(CurlHttpTransport* transport);
    // Drives every transfer of the thread until done() holds or the steady
    // clock passes deadlineMs (-1: no deadline).
    void driveUntil(const std::function<bool()>& done, qint64 deadlineMs);
    // Queues the end of an asynchronous transfer; a newer generation of the
    // transport, or its end, makes the item a no-op.
    void queueCompletion(std::weak_ptr<CurlHttpTransport> transport, quint64 generation);

    bool deliverOne() override;

    static qint64 steadyNowMs();

private:
    CurlMulti();
    ~CurlMulti() override;

    static int socketCallback(CURL* easy, curl_socket_t socket, int what, void* userp, void* socketp);
    static int timerCallback(CURLM* multi, long timeoutMs, void* userp);
    void watchSocket(curl_socket_t socket, int what);
    void socketAction(curl_socket_t socket, int eventMask);
    void collectFinished();

    struct Watch {
        int what = 0;  // CURL_POLL_IN / OUT / INOUT
        QSocketNotifier* read = nullptr;
        QSocketNotifier* write = nullptr;
    };

    CURLM* multi_ = nullptr;
    std::map<curl_socket_t, Watch> watches_;  // the sockets curl asked us to watch
    QTimer timer_;
    qint64 timerDeadlineMs_ = -1;  // steady time at which curl wants a time-out action; -1 none
    std::deque<std::pair<std::weak_ptr<CurlHttpTransport>, quint64>> completions_;
};

}  // namespace http
