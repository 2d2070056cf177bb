/*
 * Drives one host session through ChannelTransport and QWebChannel with no socket, for the channel
 * fuzzer and its replay. Construction installs a component gate that lets only in-process members
 * run, and keeps the previous gate to put back on destruction. Everything the transport sends back
 * collects in m_sent. feed delivers raw lines and throws replies away, while invoke writes a
 * method call by hand and picks out the reply whose id matches. answersNormally chains create,
 * call and release through invoke.
 */
#include "tests/fuzz/ChannelFuzzInput.h"

#include "bridge/Tessarex.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Everything of Tessarex's but its methods only reads or sets the page's call state; of
// the methods only Test stays inside the process.
bool StaysInProcess(const DispatchTable& table, const DispatchMember* member) {
    // A member of any other dispatch table is refused outright. In Tessarex's table, a null member
    // and every non-method kind pass; of the methods, only "Test" passes.
    if (&table != &Tessarex::dispatchTable())
        return false;
    return member == nullptr || member->kind != DispatchKind::Method ||
           qstrcmp(member->metaName, "Test") == 0;
}

// Protocol message types the replay reads.
constexpr int InvokeMethod = 6;
// Replies are matched to the type-6 call that caused them by this type and the call's id.
constexpr int Response = 10;

} // namespace

// Members are built in declaration order: the gate is swapped first, before the session exists,
// then the session, channel and transport. The transport's send callback appends to m_sent. The
// transport admits calls only to PageSession::PageMethods on the session's meta-object.
ChannelFuzzPage::ChannelFuzzPage()
    : m_previousGate(SetComponentGate(&StaysInProcess)),
      m_session(QStringLiteral("channel-fuzz"), HostInfo{}),
      m_transport([this](const QString& text) { m_sent.append(text); },
                  QStringLiteral("http://127.0.0.1:1"), QStringLiteral("host"),
                  *m_session.metaObject(), PageSession::PageMethods()) {
    // The same origin that the transport was given.
    m_session.setOrigin(QStringLiteral("http://127.0.0.1:1"));
    m_channel.setPropertyUpdateInterval(1000);
    // The session is registered under "host", the object name the transport admits and invoke
    // addresses, before the channel is connected to the transport.
    m_channel.registerObject(QStringLiteral("host"), &m_session);
    m_channel.connectTo(&m_transport);
}

// The channel lets go of the transport before the members are destroyed in reverse order; then the
// gate that was in place before construction is restored.
ChannelFuzzPage::~ChannelFuzzPage() {
    m_channel.disconnectFrom(&m_transport);
    SetComponentGate(m_previousGate);
}

// QByteArray::split keeps empty parts, so a trailing newline delivers one empty message as well.
// Deferred deletions are sent explicitly because processEvents does not carry them out. Replies
// are cleared after each line so they do not pile up.
void ChannelFuzzPage::feed(const QByteArray& input) {
    for (const QByteArray& line : input.split('\n')) {
        m_transport.deliver(QString::fromUtf8(line));
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_sent.clear();
    }
}

// Ids start at 1000000 and rise per instance. Only replies sent while deliver runs are searched,
// and no events are processed in between, so an answer that would come later counts as none.
// std::exchange leaves m_sent empty.
std::optional<QJsonValue> ChannelFuzzPage::invoke(const QString& method,
                                                  const QJsonArray& arguments) {
    const int id = m_nextId++;
    const QJsonObject message{{QStringLiteral("type"), InvokeMethod},
                              {QStringLiteral("object"), QStringLiteral("host")},
                              {QStringLiteral("method"), method},
                              {QStringLiteral("args"), arguments},
                              {QStringLiteral("id"), id}};
    m_sent.clear();
    m_transport.deliver(QString::fromUtf8(QJsonDocument(message).toJson()));
    for (const QString& text : std::exchange(m_sent, {})) {
        const QJsonObject reply = QJsonDocument::fromJson(text.toUtf8()).object();
        if (reply.value(QStringLiteral("type")).toInt() == Response &&
            reply.value(QStringLiteral("id")).toInt() == id)
            return reply.value(QStringLiteral("data"));
    }
    return std::nullopt;
}

// The object is released whether or not Test answered. A reply without an id reads as 0 through
// toInt.
bool ChannelFuzzPage::answersNormally() {
    const std::optional<QJsonValue> made =
        invoke(QStringLiteral("create"), {QString::fromLatin1(Tessarex::ProgId)});
    if (!made || !made->toObject().value(QStringLiteral("ok")).toBool())
        return false;
    const int id = made->toObject()
                       .value(QStringLiteral("value"))
                       .toObject()
                       .value(QStringLiteral("id"))
                       .toInt();
    const std::optional<QJsonValue> called =
        invoke(QStringLiteral("call"), {id, QStringLiteral("Test"), QJsonArray()});
    const bool answered =
        called && called->toObject().value(QStringLiteral("value")).toString() == u"Tessary";
    invoke(QStringLiteral("release"), {id});
    return answered;
}
