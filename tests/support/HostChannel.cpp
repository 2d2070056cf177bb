/*
 * Test support for driving the program's host command over its WebSocket channel. HostProcess
 * starts the host headless, with its own runtime folder, and waits for the "listening on" address
 * it prints. ChannelClient opens a socket to that address's channel path, sends an init message
 * and waits for its reply; after that it posts method invocations under increasing ids. Replies of
 * the Response type are kept by id until a caller takes them. All waiting is done by running short
 * nested event loops, so these types need a thread that can dispatch Qt events.
 */
#include "tests/support/HostChannel.h"

#include "tests/support/TestSupport.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimer>

namespace {
// The channel's message types.
constexpr int Init = 3;
constexpr int InvokeMethod = 6;
constexpr int Response = 10;

// Checks done() before each 5 ms nested loop. It returns true as soon as done() holds, even with
// waitMs 0, and false once the deadline has passed.
bool RunEventsUntil(const std::function<bool()>& done, int waitMs) {
    const QDeadlineTimer deadline(waitMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}
} // namespace

// Removing DISPLAY and choosing the offscreen platform lets the host start without a display.
QProcessEnvironment HostProcess::HeadlessEnvironment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return environment;
}

// Waits up to 30 s. The address stays empty if the process exits first or never prints the line.
HostProcess::HostProcess(const QString& runtimeFolder, QProcessEnvironment environment) {
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder);
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start(TessaryCommand(), {QStringLiteral("host"), QStringLiteral("--port"),
                                       QStringLiteral("0"), QStringLiteral("--no-receiver")});
    QByteArray out;
    const QRegularExpression listening(QStringLiteral("listening on (\\S+)"));
    RunEventsUntil(
        [&] {
            // Output is accumulated, so a line split across reads still matches.
            out += m_process.readAllStandardOutput();
            const QRegularExpressionMatch match = listening.match(QString::fromUtf8(out));
            if (match.hasMatch())
                m_address = match.captured(1);
            return !m_address.isEmpty() || m_process.state() == QProcess::NotRunning;
        },
        30000);
}

// Asks the process to terminate and kills it only after 20 s without an exit.
HostProcess::~HostProcess() {
    m_process.terminate();
    if (!m_process.waitForFinished(20000))
        m_process.kill();
    m_process.waitForFinished(5000);
}

QByteArray HostProcess::errors() {
    return m_process.readAllStandardError();
}

ChannelClient::ChannelClient(const QString& hostAddress) {
    QObject::connect(&m_socket, &QWebSocket::textMessageReceived, &m_socket,
                     [this](const QString& text) { receive(text); });
    QString channel = hostAddress;
    channel.replace(QLatin1String("http://"), QLatin1String("ws://"));
    QNetworkRequest request(QUrl(channel + QStringLiteral("channel")));
    request.setRawHeader("Origin", hostAddress.chopped(1).toUtf8());
    m_socket.open(request);
    if (!RunEventsUntil([&] { return m_socket.state() == QAbstractSocket::ConnectedState; }, 10000))
        return;
    // Init uses id 0. The client counts as ready only if the reply with id 0 arrives within 10 s.
    sendText(QStringLiteral("{\"type\":%1,\"id\":0}").arg(Init));
    m_ready = RunEventsUntil([&] { return m_answers.contains(0); }, 10000);
}

void ChannelClient::sendText(const QString& text) {
    m_socket.sendTextMessage(text);
}

// Returns at once with the id; the reply is collected later with answer().
int ChannelClient::post(const QString& method, const QJsonArray& arguments) {
    const int id = m_nextId++;
    const QJsonObject message{{QStringLiteral("type"), InvokeMethod},
                              {QStringLiteral("object"), QStringLiteral("host")},
                              {QStringLiteral("method"), method},
                              {QStringLiteral("args"), arguments},
                              {QStringLiteral("id"), id}};
    sendText(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
    return id;
}

// Gives nullopt on timeout or when the socket closes first. take() removes the reply, so asking
// twice for one id gets nothing the second time.
std::optional<QJsonValue> ChannelClient::answer(int id, int waitMs) {
    if (!RunEventsUntil([&] { return m_answers.contains(id) || !isOpen(); }, waitMs) ||
        !m_answers.contains(id))
        return std::nullopt;
    return m_answers.take(id);
}

std::optional<QJsonValue> ChannelClient::invoke(const QString& method, const QJsonArray& arguments,
                                                int waitMs) {
    return answer(post(method, arguments), waitMs);
}

// Messages of other types are ignored. Text that is not a JSON object parses to an empty object,
// whose type reads as 0, so it is ignored too.
void ChannelClient::receive(const QString& text) {
    const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
    if (message.value(QLatin1String("type")).toInt() == Response)
        m_answers.insert(message.value(QLatin1String("id")).toInt(),
                         message.value(QLatin1String("data")));
}
