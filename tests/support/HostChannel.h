#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QWebSocket>
#include <memory>
#include <optional>

// A real `tessary host` on 127.0.0.1 (no receiver, its own private folder), stopped with
// the object. Without a display unless the environment given has one.
class HostProcess {
public:
    explicit HostProcess(const QString& runtimeFolder,
                         QProcessEnvironment environment = HeadlessEnvironment());
    static QProcessEnvironment HeadlessEnvironment();
    ~HostProcess();
    bool started() const { return !m_address.isEmpty(); }
    // "http://127.0.0.1:PORT/"
    QString address() const { return m_address; }
    bool running() const { return m_process.state() == QProcess::Running; }
    qint64 pid() const { return m_process.processId(); }
    QByteArray errors();

private:
    QProcess m_process;
    QString m_address;
};

// One page's channel to the host, spoken raw: the WebChannel handshake, then calls of the
// host object's methods, each waited for with the thread's events running.
class ChannelClient {
public:
    explicit ChannelClient(const QString& hostAddress);
    bool connected() const { return m_ready; }
    // Sends any text, as a hostile page may.
    void sendText(const QString& text);
    // Calls a method of the host object and waits for its answer; nullopt when none came
    // within the time or the connection closed.
    std::optional<QJsonValue> invoke(const QString& method, const QJsonArray& arguments,
                                     int waitMs = 30000);
    // Starts a call without waiting; its answer is collected by `answer`.
    int post(const QString& method, const QJsonArray& arguments);
    std::optional<QJsonValue> answer(int id, int waitMs = 30000);
    bool isOpen() const { return m_socket.state() == QAbstractSocket::ConnectedState; }

private:
    void receive(const QString& text);

    QWebSocket m_socket;
    QHash<int, QJsonValue> m_answers;
    int m_nextId = 1;
    bool m_ready = false;
};

// The reply map of a page call, as the page library reads it.
inline bool ReplyOk(const std::optional<QJsonValue>& reply) {
    return reply && reply->toObject().value(QLatin1String("ok")).toBool();
}
inline int ReplyErrorNumber(const std::optional<QJsonValue>& reply) {
    return reply ? reply->toObject()
                       .value(QLatin1String("error"))
                       .toObject()
                       .value(QLatin1String("number"))
                       .toInt()
                 : -1;
}
