/*
 * Runs one HTTP request at a time: Open, then any setRequestHeader calls, then send. Asynchronous
 * sends hand each exchange to a CurlTransfer, whose onHead and onFinished callbacks advance
 * readyState. Synchronous sends loop over HttpExchange::perform on the caller's thread. Both paths
 * build each exchange with nextExchange and decide on redirects and the single resend with
 * prepareNextExchange. The deadline set in send spans every exchange of one request, and
 * readyState changes reach the page's handler only through setReadyState.
 */
#include "platform/XmlHttpRequest.h"

#include "common/ScriptError.h"
#include "common/TextHelpers.h"
#include "platform/CurlTransfer.h"
#include "platform/HttpExchange.h"

namespace {
// The readyState values in order; Status and the response getters compare against them, so the
// order matters.
constexpr qint32 Uninitialized = 0;
constexpr qint32 Opened = 1;
constexpr qint32 Sent = 2;
constexpr qint32 Receiving = 3;
constexpr qint32 Completed = 4;

ScriptError RequestError(const QString& description) {
    return ScriptError(ScriptErrorNumber::InvalidCall, description,
                       QStringLiteral("XmlHttpRequest"));
}

// The address goes out as the page wrote it when it is already fit for the wire: servers
// may tell "%2E" from "." in a query, and parsing would normalise one into the other.
QByteArray WireAddress(const QString& written, const QUrl& parsed) {
    // Without a '#', indexOf gives -1 and left(-1) keeps the whole string.
    const QString withoutFragment = written.left(written.indexOf(QLatin1Char('#')));
    for (const QChar c : withoutFragment) {
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7F)
            return parsed.toEncoded(QUrl::RemoveFragment);
    }
    return withoutFragment.toLatin1();
}

bool IsHttpScheme(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}
} // namespace

XmlHttpRequest::XmlHttpRequest(QObject* parent) : QObject(parent) {}

XmlHttpRequest::~XmlHttpRequest() {
    // Cleared before the transfer is dropped so that no notification runs on an object being
    // destroyed.
    m_handler = nullptr;
    dropTransfer();
}

int XmlHttpRequest::TimeoutMs() {
    bool ok = false;
    const int value = qEnvironmentVariableIntValue("TESSARY_HTTP_TIMEOUT_MS", &ok);
    // An unset, unparsable, zero or negative value gives 300000; "0" parses but fails value > 0.
    return ok && value > 0 ? value : 300000;
}

void XmlHttpRequest::setResponseLimit(qint64 bytes) {
    // A negative limit becomes 0.
    m_responseLimit = std::max<qint64>(bytes, 0);
}

void XmlHttpRequest::setOnReadyStateChange(std::function<void()> handler) {
    m_handler = std::move(handler);
}

void XmlHttpRequest::clearOnReadyStateChange() {
    m_handler = nullptr;
}

void XmlHttpRequest::Open(const QString& method, const QString& url, bool async) {
    const QUrl parsed(url, QUrl::TolerantMode);
    // Every check comes before abort(), so an Open that throws leaves the previous request and its
    // state untouched.
    if (!parsed.isValid() || parsed.isRelative())
        throw RequestError(QStringLiteral("The address is not valid: ") + url);
    if (!IsHttpScheme(parsed))
        throw RequestError(QStringLiteral("Unsupported address scheme: ") + parsed.scheme());
    if (method.trimmed().isEmpty())
        throw RequestError(QStringLiteral("Missing request method"));
    // abort() resets without notifying; only the Opened change below reaches the handler, and only
    // when this call asked for async.
    abort();
    m_method = method.trimmed().toUpper();
    m_url = parsed;
    m_wireUrl = WireAddress(url, parsed);
    m_async = async;
    m_headers.clear();
    m_status = 0;
    m_response.clear();
    setReadyState(Opened);
}

void XmlHttpRequest::setRequestHeader(const QString& name, const QString& value) {
    // Headers are only taken between Open and send; once a transfer runs or the request has
    // completed, readyState is no longer Opened.
    if (m_readyState != Opened || m_transfer)
        throw RequestError(QStringLiteral("The request is not open"));
    // Rejects anything that would break the header line: an empty name, a colon in the name, or
    // CR, LF or NUL in either part.
    if (name.isEmpty() || name.contains(QLatin1Char(':')) || name.contains(QLatin1Char('\r')) ||
        name.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r')) ||
        value.contains(QLatin1Char('\n')) || name.contains(QChar(0)) || value.contains(QChar(0)))
        throw RequestError(QStringLiteral("Invalid request header"));
    // Duplicate names are kept, in order; characters outside Latin-1 do not survive toLatin1.
    m_headers.append({name.toLatin1(), value.toLatin1()});
}

void XmlHttpRequest::send(const QByteArray& body) {
    send(RequestBody(body));
}

void XmlHttpRequest::send(RequestBody body) {
    if (m_readyState != Opened || m_transfer)
        throw RequestError(QStringLiteral("The request is not open"));
    m_sentBody = std::move(body);
    m_error.clear();
    m_redirects = 0;
    m_resent = false;
    // Takes the shorter of the per-object limit and the global time-out: setTimeLimitMs(1000)
    // gives 1000, setTimeLimitMs(500000) gives 300000, and 0 gives 300000 with the default.
    m_deadline =
        QDeadlineTimer(m_timeLimitMs > 0 ? std::min(m_timeLimitMs, TimeoutMs()) : TimeoutMs());
    if (!m_async) {
        // Synchronous requests never pass through Sent or Receiving; they end in Completed or
        // throw.
        sendSynchronously();
        return;
    }
    // The transfer exists before the Sent handler runs, so a handler that calls abort() drops it.
    dispatch();
    setReadyState(Sent);
}

OutgoingRequest XmlHttpRequest::nextExchange() const {
    OutgoingRequest request;
    request.method = m_method.toLatin1();
    request.url = m_wireUrl;
    request.headers = m_headers;
    request.body = m_sentBody;
    request.responseLimit = m_responseLimit;
    request.publicAddressesOnly = m_publicAddressesOnly;
    // Redirects and the resend share the deadline of the request the caller sent.
    request.timeoutMs = int(std::max<qint64>(m_deadline.remainingTime(), 1));
    return request;
}

void XmlHttpRequest::dispatch() {
    // The callbacks capture this; dropTransfer gives the transfer back in the destructor, abort
    // and onFinished before this object goes away.
    m_transfer = new CurlTransfer(
        std::make_unique<HttpExchange>(nextExchange()), [this] { onHead(); },
        [this](const HttpOutcome& outcome) { onFinished(outcome); });
}

void XmlHttpRequest::dropTransfer() {
    if (!m_transfer)
        return;
    // The pointer is cleared so that bodyBytesSent, send and setRequestHeader see no transfer in
    // flight.
    m_transfer->release();
    m_transfer = nullptr;
}

void XmlHttpRequest::onHead() {
    const HttpExchange& exchange = m_transfer->exchange();
    // The page sees the final answer only, not the redirects on the way.
    if (redirectTarget(exchange.headStatus(), exchange.headLocation()).isValid())
        return;
    m_status = exchange.headStatus();
    // Only the first head moves Sent to Receiving; a later head updates the status without a
    // second notification.
    if (m_readyState == Sent)
        setReadyState(Receiving);
}

void XmlHttpRequest::onFinished(const HttpOutcome& outcome) {
    // Dropped first so that dispatch() can install the next transfer, and so a handler that calls
    // Open again starts clean.
    dropTransfer();
    if (prepareNextExchange(outcome)) {
        dispatch();
        return;
    }
    // A failed request reports Status 0 and an empty body, with the reason in m_error.
    m_status = outcome.failed ? 0 : outcome.status;
    m_response = outcome.failed ? QByteArray() : outcome.body;
    m_error = outcome.failed ? outcome.error : QString();
    setReadyState(Completed);
}

QUrl XmlHttpRequest::redirectTarget(qint32 status, const QByteArray& location) const {
    const bool redirect =
        status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    // After 20 followed redirects, the next redirect answer is not followed and becomes the final
    // answer.
    if (!redirect || location.isEmpty() || m_redirects >= MaxRedirects)
        return {};
    const QUrl next = m_url.resolved(QUrl::fromEncoded(location, QUrl::TolerantMode));
    return next.isValid() && IsHttpScheme(next) ? next : QUrl();
}

bool XmlHttpRequest::prepareNextExchange(const HttpOutcome& outcome) {
    // Once the deadline has passed, no further exchange is tried and the last outcome stands.
    if (m_deadline.hasExpired())
        return false;
    if (outcome.failed) {
        // A connection that closed before any answer is tried once more, as browsers do.
        if (outcome.nothingReceived && !m_resent) {
            // m_resent is reset on each redirect, so each address gets its own single resend.
            m_resent = true;
            return true;
        }
        return false;
    }
    const QUrl next = redirectTarget(outcome.status, outcome.location);
    if (!next.isValid())
        return false;
    // Redirects are followed the way browsers do: 307 and 308 repeat the request, the others
    // turn it into a GET without a body.
    ++m_redirects;
    m_resent = false;
    m_url = next;
    // A redirect target always goes out in encoded form; only the address the page wrote keeps its
    // own spelling.
    m_wireUrl = next.toEncoded(QUrl::RemoveFragment);
    // A POST answered by 303 or 301 becomes a GET with no body and no Content- headers. A POST
    // answered by 307 is repeated as a POST with the same body. GET and HEAD stay as they are.
    if (outcome.status != 307 && outcome.status != 308 && m_method != QLatin1String("GET") &&
        m_method != QLatin1String("HEAD")) {
        m_method = QStringLiteral("GET");
        m_sentBody = RequestBody();
        m_headers.removeIf([](const QPair<QByteArray, QByteArray>& header) {
            return header.first.toLower().startsWith("content-");
        });
    }
    return true;
}

void XmlHttpRequest::sendSynchronously() {
    // curl runs the exchange on this thread without its event loop, so no page timer,
    // notification or other request gets in while the caller waits.
    for (;;) {
        HttpExchange exchange(nextExchange());
        const HttpOutcome outcome = exchange.perform();
        if (prepareNextExchange(outcome))
            continue;
        m_status = outcome.failed ? 0 : outcome.status;
        m_response = outcome.failed ? QByteArray() : outcome.body;
        m_error = outcome.failed ? outcome.error : QString();
        // Set directly, since no handler runs in synchronous mode; the stored results stay
        // readable through errorText after the throw.
        m_readyState = Completed;
        if (outcome.failed)
            throw RequestError(outcome.error);
        return;
    }
}

void XmlHttpRequest::abort() {
    dropTransfer();
    // Bypasses setReadyState, so no handler hears of the reset.
    m_readyState = Uninitialized;
    m_status = 0;
    m_response.clear();
    m_error.clear();
}

qint64 XmlHttpRequest::bodyBytesSent() const {
    // In synchronous mode m_transfer stays null, so the count is always 0 there.
    return m_transfer ? m_transfer->exchange().bodyBytesSent() : 0;
}

qint32 XmlHttpRequest::Status() const {
    // Throws in Uninitialized, Opened and Sent.
    if (m_readyState < Receiving)
        throw RequestError(
            QStringLiteral("The data necessary to complete this operation is not yet available"));
    return m_status;
}

QString XmlHttpRequest::responseText() const {
    // The text exists only at Completed, although Status is readable from Receiving on.
    return m_readyState == Completed ? DecodeUtf8(m_response) : QString();
}

QByteArray XmlHttpRequest::responseBody() const {
    return m_readyState == Completed ? m_response : QByteArray();
}

void XmlHttpRequest::setReadyState(qint32 state) {
    m_readyState = state;
    if (!m_async || !m_handler)
        return;
    // The handler may release this object or start another request on it: call a copy.
    const std::function<void()> handler = m_handler;
    handler();
}

void XmlHttpRequestRelease::operator()(XmlHttpRequest* request) const {
    if (!request)
        return;
    // Detaching first means no notification reaches the owner between now and the deferred
    // deletion.
    request->clearOnReadyStateChange();
    request->deleteLater();
}
