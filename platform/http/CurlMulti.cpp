/*
 * Runs the libcurl transfers of one thread without blocking it: curl reports which sockets and
 * which time-out it waits for, and Qt notifiers and a timer call back into curl when one is due. A
 * caller that must wait uses driveUntil instead, which polls the same watch table and timer
 * deadline without a Qt event loop. Both routes go through socketAction, which hands finished
 * transfers back to their transports. Completions queued here are delivered later, one per
 * deliverOne call.
 */
#include "platform/http/CurlMulti.h"

#include <QSocketNotifier>
#include <algorithm>
#include <chrono>
#include <mutex>
#include <poll.h>
#include <vector>

#include "platform/http/CurlHttpTransport.h"

namespace http {

CurlMulti& CurlMulti::forThisThread()
{
    // Deliberately never destroyed: its Qt objects must not outlive the
    // application object in an order we do not control at exit.
    thread_local CurlMulti* multi = new CurlMulti;
    return *multi;
}

qint64 CurlMulti::steadyNowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

CurlMulti::CurlMulti()
{
    static std::once_flag globalInit;
    // curl's global set-up is once per process, while each thread that asks gets its own
    // CurlMulti.
    std::call_once(globalInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    multi_ = curl_multi_init();
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &CurlMulti::socketCallback);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &CurlMulti::timerCallback);
    curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
    // No per-host or total cap, and one request per connection at a time.
    curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, 0L);
    curl_multi_setopt(multi_, CURLMOPT_MAX_TOTAL_CONNECTIONS, 0L);
    curl_multi_setopt(multi_, CURLMOPT_PIPELINING, long(CURLPIPE_NOTHING));

    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] {
        // Cleared before the call, because curl may set a new deadline through timerCallback while
        // it runs; clearing afterwards would lose that one.
        timerDeadlineMs_ = -1;
        socketAction(CURL_SOCKET_TIMEOUT, 0);
    });
    pump::EventPump::instance().addSource(this);
}

CurlMulti::~CurlMulti()
{
    pump::EventPump::instance().removeSource(this);
    // The members still exist here, so callbacks that curl makes while closing connections find
    // timer_ and watches_ intact.
    curl_multi_cleanup(multi_);
}

// Sends nothing by itself: curl answers the new handle by asking for a short time-out through
// timerCallback, and the transfer starts when that time-out is acted on.
void CurlMulti::add(CurlHttpTransport* transport)
{
    curl_multi_add_handle(multi_, transport->easy());
}

// Takes a transfer out before its end; collectFinished will then not report it to the transport.
void CurlMulti::remove(CurlHttpTransport* transport)
{
    curl_multi_remove_handle(multi_, transport->easy());
}

int CurlMulti::socketCallback(CURL*, curl_socket_t socket, int what, void* userp, void*)
{
    static_cast<CurlMulti*>(userp)->watchSocket(socket, what);
    return 0;
}

int CurlMulti::timerCallback(CURLM*, long timeoutMs, void* userp)
{
    // Only (re)arms the timer: acting on the multi handle from inside one of
    // its callbacks is not allowed.
    auto* self = static_cast<CurlMulti*>(userp);
    if (timeoutMs < 0) {
        self->timer_.stop();
        self->timerDeadlineMs_ = -1;
    } else {
        // The cap of 86,400,000 ms keeps the conversion to int in range.
        self->timer_.start(int(std::min<long>(timeoutMs, 24L * 3600 * 1000)));
        // The same time-out as a point on the steady clock, for driveUntil, where the QTimer
        // cannot fire.
        self->timerDeadlineMs_ = steadyNowMs() + timeoutMs;
    }
    return 0;
}

void CurlMulti::watchSocket(curl_socket_t socket, int what)
{
    if (what == CURL_POLL_REMOVE) {
        auto it = watches_.find(socket);
        if (it == watches_.end())
            return;
        // The notifier may be the one whose activation is running, and the
        // descriptor may be reused at once: disable now, delete later.
        for (QSocketNotifier* n : {it->second.read, it->second.write}) {
            if (n) {
                n->setEnabled(false);
                n->deleteLater();
            }
        }
        watches_.erase(it);
        return;
    }
    // The first report for a socket creates its entry. Later ones reuse the notifiers and only
    // switch them: going from CURL_POLL_INOUT to CURL_POLL_OUT keeps the read notifier but
    // disables it.
    Watch& w = watches_[socket];
    w.what = what;
    const bool wantRead = what == CURL_POLL_IN || what == CURL_POLL_INOUT;
    const bool wantWrite = what == CURL_POLL_OUT || what == CURL_POLL_INOUT;
    if (wantRead && !w.read) {
        w.read = new QSocketNotifier(qintptr(socket), QSocketNotifier::Read, this);
        connect(w.read, &QSocketNotifier::activated, this,
                [this, socket] { socketAction(socket, CURL_CSELECT_IN); });
    }
    if (wantWrite && !w.write) {
        w.write = new QSocketNotifier(qintptr(socket), QSocketNotifier::Write, this);
        connect(w.write, &QSocketNotifier::activated, this,
                [this, socket] { socketAction(socket, CURL_CSELECT_OUT); });
    }
    if (w.read)
        w.read->setEnabled(wantRead);
    if (w.write)
        w.write->setEnabled(wantWrite);
}

void CurlMulti::socketAction(curl_socket_t socket, int eventMask)
{
    int running = 0;
    curl_multi_socket_action(multi_, socket, eventMask, &running);
    collectFinished();
}

void CurlMulti::collectFinished()
{
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
        if (msg->msg != CURLMSG_DONE)
            continue;
        // Both values are copied out first, since the message is no longer valid once its handle
        // is removed. Removal comes before transferDone, so the transport gets back a handle that
        // is free for another transfer.
        CURL* easy = msg->easy_handle;
        const CURLcode result = msg->data.result;
        CurlHttpTransport* transport = nullptr;
        curl_easy_getinfo(easy, CURLINFO_PRIVATE, reinterpret_cast<char**>(&transport));
        curl_multi_remove_handle(multi_, easy);
        if (transport)
            transport->transferDone(result);
    }
}

// Blocks until done() holds or the steady-clock deadline passes; a negative deadline means no
// limit. done() is tested first, so a result that arrives just at the deadline still counts.
void CurlMulti::driveUntil(const std::function<bool()>& done, qint64 deadlineMs)
{
    std::vector<pollfd> fds;
    while (!done()) {
        qint64 now = steadyNowMs();
        if (deadlineMs >= 0 && now >= deadlineMs)
            return;
        // Sleeps at most a second, less if a deadline is nearer: with curl's timer due in 250 ms
        // and the caller's in 100, it waits 100. An overdue timer gives 0, so poll returns at
        // once.
        qint64 wait = 1000;
        if (timerDeadlineMs_ >= 0)
            wait = std::clamp<qint64>(timerDeadlineMs_ - now, 0, wait);
        if (deadlineMs >= 0)
            wait = std::min(wait, deadlineMs - now);

        // A snapshot, because socketAction can change watches_ through socketCallback while the
        // results are walked.
        fds.clear();
        for (const auto& [socket, watch] : watches_) {
            short events = 0;
            if (watch.what == CURL_POLL_IN || watch.what == CURL_POLL_INOUT)
                events |= POLLIN;
            if (watch.what == CURL_POLL_OUT || watch.what == CURL_POLL_INOUT)
                events |= POLLOUT;
            fds.push_back(pollfd{socket, events, 0});
        }
        const int ready = ::poll(fds.data(), nfds_t(fds.size()), int(wait));
        if (ready > 0) {
            for (const pollfd& p : fds) {
                // An earlier socket's action in this pass may have made curl drop this one.
                if (!p.revents || !watches_.count(p.fd))
                    continue;
                int mask = 0;
                // A hang-up counts as readable, so that curl reads up to the end of the stream and
                // notices the close.
                if (p.revents & (POLLIN | POLLHUP))
                    mask |= CURL_CSELECT_IN;
                if (p.revents & POLLOUT)
                    mask |= CURL_CSELECT_OUT;
                if (p.revents & (POLLERR | POLLNVAL))
                    mask |= CURL_CSELECT_ERR;
                socketAction(p.fd, mask);
            }
        }
        now = steadyNowMs();
        // A busy socket must not starve curl's time-outs, so a passed deadline is acted on even
        // when poll found events.
        if (ready <= 0 || (timerDeadlineMs_ >= 0 && now >= timerDeadlineMs_)) {
            timerDeadlineMs_ = -1;
            socketAction(CURL_SOCKET_TIMEOUT, 0);
        }
    }
}

void CurlMulti::queueCompletion(std::weak_ptr<CurlHttpTransport> transport, quint64 generation)
{
    completions_.emplace_back(std::move(transport), generation);
    pump::EventPump::instance().deliveryPending();
}

bool CurlMulti::deliverOne()
{
    if (completions_.empty())
        return false;
    // Copied and popped before delivery, so receivers that queue more completions or reenter here
    // find the queue consistent.
    auto [weak, generation] = completions_.front();
    completions_.pop_front();
    // The delivery holds the transport strongly while its receivers run.
    if (std::shared_ptr<CurlHttpTransport> transport = weak.lock())
        transport->deliverCompletion(generation);
    // True even if the transport was already gone: an entry was used up, and more may follow.
    return true;
}

}  // namespace http
