/*
 * Checks the host's gatekeeping pieces one at a time. These are the parsing of an HTTP request
 * head and the check of its Host header, the exact-match origin list and the settings file that
 * fills it, and the exit codes and error lines of the "tessary host" command. The last piece is
 * ChannelTransport's decision about which channel messages reach the channel. The command test
 * runs the program through RunCommand and reads its exit code and standard error; the rest build
 * their objects in place.
 */
#include "host/ChannelTransport.h"
#include "host/HostSettingsFile.h"
#include "host/OriginPolicy.h"
#include "host/RequestHead.h"
#include "tests/support/TestSupport.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTcpServer>
#include <gtest/gtest.h>

// Header names match without regard to case, Connection may list several tokens, and anything
// after the blank line is ignored. A head is refused if it is unfinished, HTTP/2, has an
// absolute-form target, has a header line without a colon, or has a method with a character like
// "(".
TEST(RequestHead, ReadsWhatTheHostDecidesOn) {
    const auto head = ParseRequestHead("GET /channel HTTP/1.1\r\nHost: 127.0.0.1:80\r\n"
                                       "UPGRADE: WebSocket\r\nConnection: keep-alive, Upgrade\r\n"
                                       "Host: evil.example\r\n\r\nbody");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->method, "GET");
    EXPECT_EQ(head->target, "/channel");
    EXPECT_EQ(head->header("host"), "127.0.0.1:80") << "a repeated Host keeps the first";
    EXPECT_TRUE(head->isWebSocketUpgrade());
    EXPECT_FALSE(ParseRequestHead("GET / HTTP/1.1\r\nHost: x\r\n")) << "no blank line yet";
    EXPECT_FALSE(ParseRequestHead("GET / HTTP/2\r\n\r\n"));
    EXPECT_FALSE(ParseRequestHead("GET http://x/ HTTP/1.1\r\n\r\n"));
    EXPECT_FALSE(ParseRequestHead("GET / HTTP/1.1\r\nno colon\r\n\r\n"));
    EXPECT_FALSE(ParseRequestHead("G(T / HTTP/1.1\r\n\r\n"));
    // HTTP/1.0 is accepted, and "Connection: close" is not an upgrade.
    const auto plain = ParseRequestHead("GET / HTTP/1.0\r\nConnection: close\r\n\r\n");
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->isWebSocketUpgrade());
}

// A port is required and must equal the host's own. The name matches without regard to case, and a
// name that merely begins with the address is refused, as is an empty Host.
TEST(RequestHead, OnlyTheHostsOwnAddressIsItsHost) {
    EXPECT_TRUE(IsOwnHost("127.0.0.1:4000", 4000));
    EXPECT_TRUE(IsOwnHost("LocalHost:4000", 4000));
    EXPECT_FALSE(IsOwnHost("127.0.0.1", 4000));
    EXPECT_FALSE(IsOwnHost("127.0.0.1:4001", 4000));
    EXPECT_FALSE(IsOwnHost("rebind.example:4000", 4000));
    EXPECT_FALSE(IsOwnHost("127.0.0.1:4000.rebind.example", 4000));
    EXPECT_FALSE(IsOwnHost("", 4000));
}

// Matching is by exact string, so a change of scheme, a subdomain or an added suffix fails, and
// neither "" nor "null" is ever allowed.
TEST(OriginPolicy, MatchesExactlyAndNeverAnAbsentOrigin) {
    OriginPolicy policy;
    EXPECT_TRUE(policy.add("https://editor.example.com"));
    EXPECT_TRUE(policy.add("http://127.0.0.1:8080"));
    EXPECT_TRUE(policy.allows("https://editor.example.com"));
    EXPECT_TRUE(policy.allows("http://127.0.0.1:8080"));
    EXPECT_FALSE(policy.allows("http://editor.example.com"));
    EXPECT_FALSE(policy.allows("https://editor.example.com.evil.example"));
    EXPECT_FALSE(policy.allows("https://sub.editor.example.com"));
    EXPECT_FALSE(policy.allows(""));
    EXPECT_FALSE(policy.allows("null"));
    // Forms a browser never sends would never match: refuse them when they are listed.
    for (const char* wrong : {"https://editor.example.com/", "https://Editor.example.com",
                              "https://editor.example.com/path", "ftp://editor.example.com",
                              "https://user@editor.example.com", "editor.example.com", "null", "",
                              "https://editor.example.com:443", "http://intranet:80"})
        EXPECT_FALSE(policy.add(wrong)) << wrong;
    EXPECT_EQ(policy.origins().size(), 2);
}

// Lines starting with "#" and blank lines are skipped, and spaces around "=" are optional. Origins
// gather in file order, and the port is kept as text.
TEST(HostSettingsFile, ReadsOriginsAndRefusesUnknownLines) {
    ScratchFolder folder;
    HostFileSettings settings;
    QString error;
    const QString good = folder.write("host.conf", "# editors\norigin = https://a.example\n\n"
                                                   "origin=https://b.example:8443\nport = 9000\n"
                                                   "receiver = off\nfolder = /srv/up\n");
    ASSERT_TRUE(ReadHostSettingsFile(good, &settings, &error)) << error.toStdString();
    EXPECT_EQ(settings.origins, QStringList({"https://a.example", "https://b.example:8443"}));
    EXPECT_EQ(settings.port, "9000");
    EXPECT_EQ(settings.receiver, "off");
    EXPECT_EQ(settings.folder, "/srv/up");
    HostFileSettings other;
    EXPECT_FALSE(ReadHostSettingsFile(folder.write("bad.conf", "origin = x\nallow everything\n"),
                                      &other, &error));
    EXPECT_TRUE(error.endsWith("bad.conf:2: expected origin, port, folder or receiver = on|off"))
        << error.toStdString();
    EXPECT_FALSE(ReadHostSettingsFile(folder.file("missing.conf"), &other, &error));
}

// A taken port ends with exit code 1 and one line naming the port. Port 0 keeps the origin case
// from depending on a free fixed port. A port out of range, 70000, gives 2 rather than 1.
TEST(HostCommand, ATakenPortOrABadOriginIsOneClearLine) {
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    const QString port = QString::number(taken.serverPort());
    const CommandResult busy =
        RunCommand(TessaryCommand(), {"host", "--no-receiver", "--port", port});
    EXPECT_EQ(busy.exitCode, 1);
    // Qt itself may note things on standard error first.
    EXPECT_TRUE(
        busy.err.endsWith("\ntessary host: port " + port.toUtf8() +
                          " on 127.0.0.1 is already in use; choose another with --port\n") ||
        busy.err.startsWith("tessary host: port " + port.toUtf8() + " on 127.0.0.1 is "))
        << busy.err.toStdString();
    const CommandResult origin =
        RunCommand(TessaryCommand(),
                   {"host", "--no-receiver", "--port", "0", "--origin", "https://a.example/"});
    EXPECT_EQ(origin.exitCode, 1);
    EXPECT_TRUE(origin.err.contains("tessary host: \"https://a.example/\" is not an origin"))
        << origin.err.toStdString();
    EXPECT_EQ(RunCommand(TessaryCommand(), {"host", "--port", "70000"}).exitCode, 2);
}

namespace {

// Offers exactly the two invokables that the transport lists, plus one signal for the subscription
// cases.
class Published : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE void call() {}
    Q_INVOKABLE void create() {}
signals:
    void ping();
};

// A call message with id 1; the method may be given as a name or as a method index.
QJsonObject Invoke(const QJsonValue& method, const QString& object = QStringLiteral("host")) {
    return {{"type", 6}, {"object", object}, {"method", method}, {"args", QJsonArray()}, {"id", 1}};
}

} // namespace

TEST(ChannelTransport, LetsThroughOnlyThePagesOwnMethods) {
    Published object;
    const QMetaObject& meta = *object.metaObject();
    const ChannelTransport transport([](const QString&) {}, "http://127.0.0.1", "host", meta,
                                     {"call", "create"});
    // Types 3 and 4 pass with no object. Type 7 and 8 messages, subscribe and unsubscribe, pass
    // only with a whole-number index that belongs to a signal.
    EXPECT_TRUE(transport.admits({{"type", 3}, {"id", 0}}));
    EXPECT_TRUE(transport.admits({{"type", 4}}));
    const int ping = meta.indexOfSignal("ping()");
    EXPECT_TRUE(transport.admits({{"type", 7}, {"object", "host"}, {"signal", ping}}));
    EXPECT_TRUE(transport.admits({{"type", 8}, {"object", "host"}, {"signal", ping}}));
    // A method's index is no signal, nor is a number that is not a whole one.
    EXPECT_FALSE(transport.admits(
        {{"type", 7}, {"object", "host"}, {"signal", meta.indexOfMethod("call()")}}));
    EXPECT_FALSE(transport.admits({{"type", 7}, {"object", "host"}, {"signal", ping + 0.5}}));
    EXPECT_FALSE(transport.admits({{"type", 7}, {"object", "host"}}));
    // A listed method passes by name, with or without "()", or by index. deleteLater is refused by
    // name and by index, as are another object, a null method, a type 9 message with a property, a
    // type given as a string, and an empty message.
    EXPECT_TRUE(transport.admits(Invoke("call")));
    EXPECT_TRUE(transport.admits(Invoke("create()")));
    EXPECT_TRUE(transport.admits(Invoke(meta.indexOfMethod("call()"))));
    EXPECT_FALSE(transport.admits(Invoke("deleteLater")));
    EXPECT_FALSE(transport.admits(Invoke(meta.indexOfMethod("deleteLater()"))));
    EXPECT_FALSE(transport.admits(Invoke("call", "other")));
    EXPECT_FALSE(transport.admits(Invoke(QJsonValue())));
    EXPECT_FALSE(
        transport.admits({{"type", 9}, {"object", "host"}, {"property", 0}, {"value", "x"}}));
    EXPECT_FALSE(transport.admits({{"type", "6"}}));
    EXPECT_FALSE(transport.admits({}));

    // An unsubscription passes only while the page holds a subscription to end.
    ChannelTransport counted([](const QString&) {}, "http://127.0.0.1", "host", meta, {"call"});
    // Worked through the sequence: the first unsubscribe is refused because none is held. Then two
    // subscribes pass, so two are held, two unsubscribes pass, so none is held, and the last is
    // refused, for 4 in all.
    int passed = 0;
    // messageReceived fires only for admitted messages, so this counts what passed.
    QObject::connect(&counted, &ChannelTransport::messageReceived, [&passed] { ++passed; });
    const QString subscribe = QStringLiteral(R"({"type":7,"object":"host","signal":%1})").arg(ping);
    const QString unsubscribe =
        QStringLiteral(R"({"type":8,"object":"host","signal":%1})").arg(ping);
    for (const QString& text :
         {unsubscribe, subscribe, subscribe, unsubscribe, unsubscribe, unsubscribe})
        counted.deliver(text);
    EXPECT_EQ(passed, 4);
}

#include "BrowserHostTest.moc"
