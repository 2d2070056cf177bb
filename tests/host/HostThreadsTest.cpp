/*
 * Starts a real host process in a scratch runtime folder and talks to it over its channel as one
 * or more pages. The tests check that malformed requests get numbered errors without ending the
 * host, that one page's long import does not hold up other pages, and that the per-page and
 * per-host limits hold. Each test builds its ScratchFolder, HostProcess and ChannelClient objects
 * in that order, so the host lives for the test's scope and the clients connect to the address it
 * reports. Replies are read through ReplyOk and ReplyErrorNumber, and CreateObject turns a create
 * reply into the new object's id.
 */
#include "tests/support/HostChannel.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QThread>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// Lets a call site mix ints, strings, arrays and JSON values in one braced list, which becomes a
// request's argument array.
QJsonArray Args(std::initializer_list<QJsonValue> values) {
    return QJsonArray(values);
}

// Returns 0 for any failed create, so callers test the id with > 0. This relies on the host never
// handing out 0, and the first test does expect error 5 for id 0.
int CreateObject(ChannelClient& page, const QString& progId) {
    const auto reply = page.invoke(QStringLiteral("create"), Args({progId}));
    return ReplyOk(reply) ? reply->toObject().value("value").toObject().value("id").toInt() : 0;
}

// Voluntary context switches of every thread of the process: a thread that sleeps until
// something happens adds none.
qint64 ContextSwitches(qint64 pid) {
    qint64 total = 0;
    // Reads /proc/<pid>/task, which holds one folder per thread. A thread that ends between the
    // listing and the read is skipped by the failed open below.
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(tasks.filePath(task + "/status"));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : status.readAll().split('\n')) {
            // The prefix is 24 characters long, so mid(24) leaves just the count. Lines starting
            // with nonvoluntary_ctxt_switches: do not match, so involuntary switches are never
            // summed.
            if (line.startsWith("voluntary_ctxt_switches:"))
                total += line.mid(24).trimmed().toLongLong();
        }
    }
    return total;
}

} // namespace

TEST(HostChannel, NoMessageEndsTheHostAndBadOnesGetAnError) {
    ScratchFolder runtime;
    HostProcess host(runtime.path());
    ASSERT_TRUE(host.started()) << host.errors().toStdString();
    ChannelClient page(host.address());
    ASSERT_TRUE(page.connected());
    const int id = CreateObject(page, QStringLiteral("Orvanta.Tessarex"));
    ASSERT_GT(id, 0);

    // Ids that name no object, and values that are no id at all.
    for (const QJsonValue& bad :
         {QJsonValue(0), QJsonValue(-1), QJsonValue(id + 1000), QJsonValue(QStringLiteral("x")),
          QJsonValue(1e300), QJsonValue(QJsonValue::Null), QJsonValue(QJsonObject()),
          QJsonValue(QJsonArray{1, 2})}) {
        // Each bad value must get error 5 from all four of get, put, call and release. The values
        // include 0, an id 1000 past the one just made, a string, 1e300, null, an object and an
        // array. The value's JSON text is printed on failure to name the case.
        const auto get = page.invoke("get", Args({bad, "Status"}));
        EXPECT_EQ(ReplyErrorNumber(get), 5) << QJsonDocument(QJsonArray{bad}).toJson().data();
        EXPECT_EQ(ReplyErrorNumber(page.invoke("put", Args({bad, "LocalExt", "png"}))), 5);
        EXPECT_EQ(ReplyErrorNumber(page.invoke("call", Args({bad, "Test", QJsonArray()}))), 5);
        EXPECT_EQ(ReplyErrorNumber(page.invoke("release", Args({bad}))), 5);
    }
    // Names and argument lists out of bounds, and arguments of the wrong kind.
    EXPECT_EQ(ReplyErrorNumber(page.invoke("get", Args({id, ""}))), 438);
    // Both the empty name and a 100000-character name get 438, so the name check covers both ends
    // of the length range.
    EXPECT_EQ(ReplyErrorNumber(page.invoke("get", Args({id, QString(100000, 'a')}))), 438);
    QJsonArray many;
    for (int i = 0; i < 100000; ++i)
        many.append(i);
    // An argument list of 100000 numbers for Test, which takes no arguments, gets 450.
    EXPECT_EQ(ReplyErrorNumber(page.invoke("call", Args({id, "Test", many}))), 450);
    // An object where ImportExcelSheet expects text gets 13 instead of running an import.
    EXPECT_EQ(ReplyErrorNumber(page.invoke(
                  "call", Args({id, "ImportExcelSheet", QJsonArray{"a", QJsonObject(), ""}}))),
              13);
    // Messages the channel itself must survive: not JSON, unknown types, unknown methods
    // and signals, missing fields.
    for (const char* text :
         {"", "[", "null", "[1,2]", "{\"type\":6}", "{\"type\":6,\"object\":\"host\"}",
          "{\"type\":6,\"object\":\"host\",\"method\":\"call\",\"args\":7,\"id\":1}",
          "{\"type\":6,\"object\":\"host\",\"method\":99999,\"args\":[],\"id\":2}",
          "{\"type\":6,\"object\":\"host\",\"method\":\"deleteLater\",\"args\":[],\"id\":3}",
          "{\"type\":7,\"object\":\"host\",\"signal\":-5}",
          "{\"type\":7,\"object\":\"host\",\"signal\":123456}",
          "{\"type\":8,\"object\":\"host\",\"signal\":\"x\"}",
          "{\"type\":9,\"object\":\"host\",\"property\":1,\"value\":2}",
          "{\"type\":3,\"id\":\"again\"}", "{\"type\":-1}", "{\"type\":1e999}"})
        page.sendText(QString::fromLatin1(text));

    // The same page, and a new one, are served as before.
    const auto test = page.invoke("call", Args({id, "Test", QJsonArray()}));
    // The raw messages above were sent without waiting for replies. This call is therefore the
    // first point at which a host that died or stuck on one of them would show.
    ASSERT_TRUE(ReplyOk(test));
    EXPECT_EQ(test->toObject().value("value").toString(), "Tessary");
    // A second connection shows the listener still accepts pages, and running() shows the process
    // did not exit.
    ChannelClient other(host.address());
    EXPECT_TRUE(other.connected());
    EXPECT_TRUE(host.running());
}

TEST(HostChannel, APageIsServedWhileAnotherImports) {
    ScratchFolder runtime;
    ScratchFolder documents;
    // A long Word document, written as the format's parts.
    const QString document = documents.file("report.docx");
    const char* const writer = R"(
import sys, zipfile
paragraphs = "".join("<w:p><w:r><w:t>Paragraph %d of a long report.</w:t></w:r></w:p>" % i
                     for i in range(3000))
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("[Content_Types].xml", '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>')
    z.writestr("_rels/.rels", '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="r1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>')
    z.writestr("word/document.xml", '<?xml version="1.0"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>' + paragraphs + '</w:body></w:document>')
)";
    // The script writes range(3000) paragraphs, so the last one is numbered 2999, which is the
    // text the body check looks for.
    ASSERT_EQ(RunCommand("/usr/bin/python3", {"-c", writer, document}).exitCode, 0);
    HostProcess host(runtime.path());
    ASSERT_TRUE(host.started());
    ChannelClient importer(host.address());
    ChannelClient reader(host.address());
    const int importing = CreateObject(importer, "Orvanta.Tessarex");
    const int reading = CreateObject(reader, "Orvanta.Tessarex");
    ASSERT_GT(importing, 0);
    ASSERT_GT(reading, 0);

    // The first import starts the office, which takes seconds.
    const int import =
        importer.post("call", Args({importing, "ImportWord", QJsonArray{document, "mode:html"}}));
    // Gives the posted import time to reach the host and start the office before the reader's
    // requests go out.
    QThread::msleep(200);
    // Twenty gets, each allowed 5000 ms, must all succeed while the import on the other page is
    // still running.
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(ReplyOk(reader.invoke("get", Args({reading, "Status"}), 5000)));
    ChannelClient newcomer(host.address());
    EXPECT_TRUE(newcomer.connected());
    EXPECT_GT(CreateObject(newcomer, "Orvanta.Tessarex"), 0);
    // Only now has the import answered, and it worked.
    EXPECT_FALSE(importer.answer(import, 0)) << "the import ended before the other pages "
                                                "were served: nothing was shown";
    // The zero wait above only checked whether the import had already answered. Now the import
    // gets up to 120000 ms to finish.
    ASSERT_TRUE(ReplyOk(importer.answer(import, 120000)));
    const auto body = importer.invoke("get", Args({importing, "Body"}));
    const auto error = importer.invoke("get", Args({importing, "Error"}));
    // On failure, the object's Error text and the first 300 characters of the body are printed.
    EXPECT_TRUE(body->toObject().value("value").toString().contains("Paragraph 2999"))
        << error->toObject().value("value").toString().toStdString()
        << body->toObject().value("value").toString().left(300).toStdString();
}

TEST(HostChannel, PagesAreBoundedAndAnIdlePageCostsNothing) {
    ScratchFolder runtime;
    HostProcess host(runtime.path());
    ASSERT_TRUE(host.started());
    ChannelClient page(host.address());
    int last = 0;
    // One page may hold 256 objects. The 257th create must fail with 7, and releasing one object
    // frees a slot for a new create.
    for (int i = 0; i < 256; ++i)
        ASSERT_GT(last = CreateObject(page, "Orvanta.Tessarex"), 0) << i;
    EXPECT_EQ(ReplyErrorNumber(page.invoke("create", Args({"Orvanta.Tessarex"}))), 7);
    ASSERT_TRUE(ReplyOk(page.invoke("release", Args({last}))));
    EXPECT_GT(CreateObject(page, "Orvanta.Tessarex"), 0);

    // 256 objects and a page that says nothing: no thread of the host wakes.
    const qint64 pid = host.pid();
    ASSERT_GT(pid, 0);
    // The first 300 ms lets the host settle after the creates. Over the next 1000 ms, the count
    // for all threads together may grow by at most 2.
    QThread::msleep(300);
    const qint64 before = ContextSwitches(pid);
    QThread::msleep(1000);
    EXPECT_LE(ContextSwitches(pid) - before, 2);

    // Upload windows are counted over all pages of the host.
    std::vector<std::unique_ptr<ChannelClient>> pages;
    int windows = 0;
    // At 30 windows per page with a stop at 64, the pages take 30, 30 and 4 windows. The 65th
    // create, made on the third page, gets 7, which shows the cap is shared across pages rather
    // than set per page.
    for (int i = 0; i < 3 && windows < 64; ++i) {
        pages.push_back(std::make_unique<ChannelClient>(host.address()));
        for (int j = 0; j < 30 && windows < 64; ++j, ++windows)
            ASSERT_GT(CreateObject(*pages.back(), "Orvanta.Tessaload"), 0) << windows;
    }
    EXPECT_EQ(ReplyErrorNumber(pages.back()->invoke("create", Args({"Orvanta.Tessaload"}))), 7);
    pages.front().reset(); // its 30 windows close with it, soon
    bool created = false;
    // The first page's windows close some time after its client goes, so the create is retried up
    // to 100 times, 100 ms apart, for about 10 s in all.
    for (int attempt = 0; attempt < 100 && !created; ++attempt) {
        created = CreateObject(*pages.back(), "Orvanta.Tessaload") > 0;
        if (!created)
            QThread::msleep(100);
    }
    EXPECT_TRUE(created);
    pages.clear();

    // Handshakes whose peer is gone before the page's thread takes them over end their
    // page: more of them than the host serves at once leave room for a real page.
    const QUrl url(host.address());
    // A raw upgrade request to /channel carrying the Host and Origin the host expects. The Origin
    // is the host's address with its last character dropped.
    const QByteArray handshake =
        "GET /channel HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(url.port()) +
        "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13"
        "\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nOrigin: " +
        host.address().chopped(1).toLatin1() + "\r\n\r\n";
    // Each of the 140 sockets sends the whole handshake, waits until it is written, then aborts,
    // leaving the host a handshake whose peer is already gone.
    for (int i = 0; i < 140; ++i) {
        QTcpSocket gone;
        gone.connectToHost(QHostAddress::LocalHost, quint16(url.port()));
        ASSERT_TRUE(gone.waitForConnected(5000));
        gone.write(handshake);
        ASSERT_TRUE(gone.waitForBytesWritten(5000));
        gone.abort();
    }
    bool served = false;
    // The host may need time to notice the dead peers, so a real page is tried up to 20 times, 100
    // ms apart.
    for (int attempt = 0; attempt < 20 && !served; ++attempt) {
        ChannelClient late(host.address());
        served = late.connected() && CreateObject(late, "Orvanta.Tessarex") > 0;
        if (!served)
            QThread::msleep(100);
    }
    EXPECT_TRUE(served);
    EXPECT_TRUE(host.running());
}
