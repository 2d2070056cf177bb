/*
 * Runs an upload's steps in a fixed order: create the request, open it, make the body, set the
 * header, send. A step that raises goes through fail(), which marks the job finished with that
 * step and no result callback. After a successful send, the request's ready-state callback records
 * the status and body once the exchange is over, then finish() hands the job to the result handler
 * once. kill() and the release deleter end a job silently.
 */
#include "platform/UploadJob.h"

#include "common/ScriptError.h"
#include "common/TextHelpers.h"

#include <exception>
#include <utility>

namespace {
// A ScriptError gives its own description; any other exception gives what().
QString Describe(const std::exception& error) {
    if (const auto* script = dynamic_cast<const ScriptError*>(&error))
        return script->description();
    return QString::fromLocal8Bit(error.what());
}

constexpr qint32 Completed = 4;
} // namespace

UploadJob::UploadJob(QString address, MakeBody makeBody)
    : m_address(std::move(address)), m_makeBody(std::move(makeBody)) {}

UploadJob::~UploadJob() {
    kill();
}

bool UploadJob::fail(Failure failure, const QString& description) {
    m_failure = failure;
    m_errorText = description;
    m_finished = true;
    m_request.reset();
    return false;
}

bool UploadJob::start() {
    if (m_started)
        return false;
    m_started = true;
    QString lastFailure;
    // Prog ids are tried in order and the first that creates wins; if none does, Create reports
    // only the last failure's text.
    for (const QString& progId : ObjectFactory::XmlHttpProgIds()) {
        try {
            m_request = ObjectFactory::instance().CreateXmlHttpRequest(progId);
            break;
        } catch (const std::exception& error) {
            lastFailure = Describe(error);
        }
    }
    if (!m_request)
        return fail(Failure::Create, lastFailure);
    // The callback is set before open and send, so it is in place for every state change they
    // cause.
    m_request->setOnReadyStateChange([this] { onReadyStateChange(); });
    try {
        m_request->Open(QStringLiteral("POST"), m_address, true);
    } catch (const std::exception& error) {
        return fail(Failure::Open, Describe(error));
    }
    UploadContent content;
    try {
        content = m_makeBody();
    } catch (const std::exception& error) {
        return fail(Failure::Body, Describe(error));
    }
    m_makeBody = nullptr; // the files it holds stay open only as long as the body needs them
    m_totalBytes = content.body.size();
    try {
        m_request->setRequestHeader(QStringLiteral("Content-Type"), content.contentType);
    } catch (const std::exception& error) {
        return fail(Failure::Header, Describe(error));
    }
    try {
        m_request->send(std::move(content.body));
    } catch (const std::exception& error) {
        return fail(Failure::Send, Describe(error));
    }
    return true;
}

void UploadJob::kill() {
    // The handler is dropped and the job marked finished before abort(), so a state change from
    // the abort reports nothing. Killed replaces only a running job's outcome, so a failed start
    // keeps its step.
    m_onResult = nullptr;
    if (!m_finished && m_started)
        m_failure = Failure::Killed;
    m_finished = true;
    if (m_request)
        m_request->abort();
    m_request.reset();
}

QString UploadJob::responseText() const {
    return DecodeUtf8(m_response);
}

qint64 UploadJob::processedBytes() const {
    // A finished job counts the whole body only when it succeeded, otherwise 0.
    if (m_finished)
        return m_failure == Failure::None ? m_totalBytes : 0;
    return m_request ? m_request->bodyBytesSent() : 0;
}

void UploadJob::onReadyStateChange() {
    if (m_finished || !m_request || m_request->readyState() != Completed)
        return;
    // Here the outcome of one exchange is known; a retry of a failed one would start the
    // request again from this point instead of finishing.
    m_status = m_request->Status();
    m_response = m_request->responseBody();
    // Status 0 means no answer arrived, so the request's error text is kept as a Transfer failure.
    if (m_status == 0) {
        m_failure = Failure::Transfer;
        m_errorText = m_request->errorText();
    }
    finish();
}

void UploadJob::finish() {
    m_finished = true;
    // The request is done with; it goes once its notification is over.
    m_request.reset();
    // The handler is taken out before it runs, so it runs once and may release this job or set a
    // new handler.
    const ResultHandler handler = std::exchange(m_onResult, nullptr);
    if (handler)
        handler(*this);
}

void UploadJobRelease::operator()(UploadJob* job) const {
    if (!job)
        return;
    // Killing first stops any result while the deletion waits for the event loop.
    job->kill();
    job->deleteLater();
}
