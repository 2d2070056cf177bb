#pragma once

#include "platform/ObjectFactory.h"
#include "platform/RequestBody.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

// What an upload sends: the body and the Content-Type that names its boundary.
struct UploadContent {
    QString contentType;
    RequestBody body;
};

// One POST of an upload, from the choice of its request object to its answer, as a job:
// start() it, and one result callback tells how it ended; kill() ends it without one.
// The request object is the first of ObjectFactory::XmlHttpProgIds() that can be created,
// the way uploads have always chosen it. The body is made by the caller's `makeBody` once
// the request is open (so a failure to create or open the request is reported first), and
// streams from its files while it goes out. Everything happens on the thread that made
// the job, through its event loop; the job keeps no state shared with other threads.
class UploadJob : public QObject {
public:
    // The step that failed.
    enum class Failure {
        None,
        Create,   // no request object could be created
        Open,     // the address was refused
        Body,     // makeBody raised: the body could not be made
        Header,   // the Content-Type was refused
        Send,     // the request could not be sent
        Transfer, // the exchange failed (no answer, time-out, a file that changed meanwhile)
        Killed,   // kill() came first
    };
    using MakeBody = std::function<UploadContent()>;
    using ResultHandler = std::function<void(UploadJob& job)>;

    UploadJob(QString address, MakeBody makeBody);
    ~UploadJob() override;

    // Called once when the job ends after a successful start(); never after kill(). The
    // handler may kill or release the job and start another one.
    void setOnResult(ResultHandler handler) { m_onResult = std::move(handler); }

    // Creates and opens the request, makes the body and sends it. False when one of these
    // failed (failure() and errorText() tell which and why): no result follows then.
    bool start();
    // Stops the request at once; no result is reported afterwards.
    void kill();

    bool isFinished() const { return m_finished; }
    Failure failure() const { return m_failure; }
    // The description of the failure, without the step.
    const QString& errorText() const { return m_errorText; }
    // The answer's status, 0 when the exchange failed; its body.
    qint32 status() const { return m_status; }
    const QByteArray& responseBody() const { return m_response; }
    QString responseText() const;

    // Progress: the body's length, and how much of it went out.
    qint64 totalBytes() const { return m_totalBytes; }
    qint64 processedBytes() const;

private:
    bool fail(Failure failure, const QString& description);
    void onReadyStateChange();
    void finish();

    QString m_address;
    MakeBody m_makeBody;
    ResultHandler m_onResult;
    XmlHttpRequestPtr m_request;
    Failure m_failure = Failure::None;
    QString m_errorText;
    qint32 m_status = 0;
    QByteArray m_response;
    qint64 m_totalBytes = 0;
    bool m_started = false;
    bool m_finished = false;
};

// A job may be released from inside its own result callback: it is killed at once and
// deleted by the event loop later.
struct UploadJobRelease {
    void operator()(UploadJob* job) const;
};
using UploadJobPtr = std::unique_ptr<UploadJob, UploadJobRelease>;
