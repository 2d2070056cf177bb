#include "platform/CurlTransfer.h"

#include <QPointer>
#include <QSocketNotifier>

#include <vector>

namespace {

// Making a multi handle and tearing it down costs a socket pair and its tables: a sixth of
// the time of a small request. A handle that a finished transfer leaves without easy
// handle, socket or timer serves the thread's next transfer instead.
struct IdleMultiHandles {
    std::vector<CURLM*> handles;
    IdleMultiHandles() = default;
    IdleMultiHandles(const IdleMultiHandles&) = delete;
    IdleMultiHandles& operator=(const IdleMultiHandles&) = delete;
    ~IdleMultiHandles() {
        for (CURLM* multi : handles)
            curl_multi_cleanup(multi);
    }
};

thread_local IdleMultiHandles t_idleMultiHandles;

// Transfers overlap only briefly (the next request starts while the last one is released).
constexpr size_t MaxIdleMultiHandles = 2;

CURLM* TakeMultiHandle() {
    std::vector<CURLM*>& idle = t_idleMultiHandles.handles;
    if (idle.empty())
        return curl_multi_init();
    CURLM* multi = idle.back();
    idle.pop_back();
    return multi;
}

// `clean`: curl watches no socket and runs no timer for it any more.
void ReturnMultiHandle(CURLM* multi, bool clean) {
    std::vector<CURLM*>& idle = t_idleMultiHandles.handles;
    if (!clean || idle.size() >= MaxIdleMultiHandles) {
        curl_multi_cleanup(multi);
        return;
    }
    // Nothing of the transfer that is going away may be called again.
    curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, static_cast<curl_socket_callback>(nullptr));
    curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, nullptr);
    curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION,
                      static_cast<curl_multi_timer_callback>(nullptr));
    curl_multi_setopt(multi, CURLMOPT_TIMERDATA, nullptr);
    idle.push_back(multi);
}

} // namespace

CurlTransfer::CurlTransfer(std::unique_ptr<HttpExchange> exchange, HeadArrived onHead,
                           Finished onDone)
    : m_exchange(std::move(exchange)), m_onHead(std::move(onHead)), m_onDone(std::move(onDone)),
      m_multi(TakeMultiHandle()) {
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &CurlTransfer::onSocket);
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &CurlTransfer::onTimer);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
    // Adding the handle asks for a time-out of 0 through onTimer: the transfer starts from
    // the event loop, after the caller has finished its own bookkeeping.
    curl_multi_add_handle(m_multi, m_exchange->handle());
}

CurlTransfer::~CurlTransfer() {
    m_done = true;
    m_timer.stop();
    curl_multi_remove_handle(m_multi, m_exchange->handle());
    m_exchange.reset();
    // Removing the handle told us to forget its sockets; a socket still watched means
    // curl holds on to it, and the handle is not fit for another transfer.
    ReturnMultiHandle(m_multi, m_watches.isEmpty() && !m_timer.isActive());
    for (const Watch& w : std::as_const(m_watches)) {
        delete w.read;
        delete w.write;
    }
}

void CurlTransfer::release() {
    m_onHead = nullptr;
    m_onDone = nullptr;
    m_released = true;
    if (m_depth == 0)
        delete this;
}

int CurlTransfer::onSocket(CURL*, curl_socket_t socket, int what, void* self, void*) {
    auto* transfer = static_cast<CurlTransfer*>(self);
    if (what == CURL_POLL_REMOVE)
        transfer->forget(socket);
    else
        transfer->watch(socket, what);
    return 0;
}

int CurlTransfer::onTimer(CURLM*, long timeoutMs, void* self) {
    auto* transfer = static_cast<CurlTransfer*>(self);
    if (timeoutMs < 0)
        transfer->m_timer.stop();
    else
        transfer->m_timer.start(int(std::min<long>(timeoutMs, 24L * 3600 * 1000)));
    return 0;
}

void CurlTransfer::watch(curl_socket_t socket, int what) {
    Watch& w = m_watches[socket];
    const auto ensure = [&](QSocketNotifier*& notifier, QSocketNotifier::Type type, int event) {
        if (!notifier) {
            notifier = new QSocketNotifier(socket, type, this);
            connect(notifier, &QSocketNotifier::activated, this,
                    [this, socket, event] { act(socket, event); });
        }
        notifier->setEnabled(true);
    };
    if (what == CURL_POLL_IN || what == CURL_POLL_INOUT)
        ensure(w.read, QSocketNotifier::Read, CURL_CSELECT_IN);
    else if (w.read)
        w.read->setEnabled(false);
    if (what == CURL_POLL_OUT || what == CURL_POLL_INOUT)
        ensure(w.write, QSocketNotifier::Write, CURL_CSELECT_OUT);
    else if (w.write)
        w.write->setEnabled(false);
}

void CurlTransfer::forget(curl_socket_t socket) {
    const Watch w = m_watches.take(socket);
    // Called from inside curl, possibly while one of these notifiers is delivering its
    // signal: the event loop deletes them once that is over.
    for (QSocketNotifier* notifier : {w.read, w.write}) {
        if (notifier) {
            notifier->setEnabled(false);
            notifier->disconnect(this);
            notifier->deleteLater();
        }
    }
}

void CurlTransfer::act(curl_socket_t socket, int events) {
    if (m_done)
        return;
    ++m_depth;
    int running = 0;
    curl_multi_socket_action(m_multi, socket, events, &running);
    report();
    --m_depth;
    if (m_released && m_depth == 0)
        delete this;
}

void CurlTransfer::report() {
    if (!m_headReported && m_exchange->hasFinalHead()) {
        m_headReported = true;
        if (m_onHead) {
            const HeadArrived onHead = m_onHead;
            onHead();
        }
    }
    if (m_released || m_done)
        return;
    int pending = 0;
    while (CURLMsg* message = curl_multi_info_read(m_multi, &pending)) {
        if (message->msg != CURLMSG_DONE || message->easy_handle != m_exchange->handle())
            continue;
        m_done = true;
        m_timer.stop();
        const HttpOutcome outcome = m_exchange->finish(message->data.result);
        curl_multi_remove_handle(m_multi, m_exchange->handle());
        if (m_onDone) {
            const Finished onDone = m_onDone;
            onDone(outcome);
        }
        return;
    }
}
