#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QThread>
#include <memory>

// The one headless LibreOffice of this process and the small bridge program that drives
// it over UNO. It lives on a thread of its own: pages on several threads share it, one
// request at a time, and the children's death signal follows the thread that started
// them, so that thread must live as long as the process. Started on the first request with a
// private profile, kept running between calls (an import then costs a load and an export, not a
// start), restarted after it died or was stopped for taking too long, and stopped with the process.
// Both children are put in process groups of their own and die with this process even when it is
// killed.
class OfficeEngine {
public:
    static OfficeEngine& instance();
    ~OfficeEngine();
    OfficeEngine(const OfficeEngine&) = delete;
    OfficeEngine& operator=(const OfficeEngine&) = delete;

    // Sends one request and waits for its answer without running page events (a nested
    // request would mix up the answers). Raises ScriptError with the failure's text when
    // the request fails; when the engine does not start, dies, takes longer than the time
    // limit or needs more memory than allowed, it is stopped first, so the next request
    // starts a fresh one.
    QJsonObject request(const QJsonObject& request);

    bool isRunning();
    void stop();

    // Called when an import has closed its documents: what the office left in its folder
    // (profile and temporary files) beyond its own few files makes it start afresh with
    // the next request, so nothing a document made stays on disk after its import.
    void finishImport();

    // How long one request may take, how much resident memory the office may use and how
    // much disk space its folder (profile and temporary files) may take.
    void setTimeLimit(int milliseconds);
    int timeLimit();
    void setMemoryLimit(qint64 bytes);
    void setDiskLimit(qint64 bytes);

    // For tests and diagnostics: the office process and how often it was started.
    qint64 officeProcessId();
    int startCount();

private:
    OfficeEngine();
    // Runs on the engine's thread (where its processes belong) and waits for the result.
    template <typename Work> auto onEngineThread(Work&& work);
    void shutDown();
    QJsonObject requestHere(const QJsonObject& request);
    bool runningHere() const;
    void start();
    std::unique_ptr<QProcess> launchOffice(const QString& lastArgument);
    void initialiseProfile();
    void startOffice();
    QJsonObject readAnswer(int timeLimitMs, const QString& whatTookTooLong);
    [[noreturn]] void fail(const QString& description);
    qint64 officeResidentBytes() const;
    QString temporaryFolderHere() const;

    QThread m_thread;
    QObject m_context; // lives on m_thread
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<QProcess> m_office;
    std::unique_ptr<QProcess> m_bridge;
    QString m_pipeName;
    int m_timeLimitMs = 60000;
    qint64 m_memoryLimit = qint64(2) << 30;
    qint64 m_diskLimit = qint64(2) << 30;
    int m_startCount = 0;
};
