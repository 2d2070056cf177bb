// Quick format with its fetches going to a real server on 127.0.0.1: style sheets as a
// server sends them, and sheet servers that fail in each way a server can.
#include "bridge/clsRemote.h"
#include "conversion/cQuickFormat.h"
#include "tests/bridge/PageServer.h"
#include "tests/support/HtmlFormat.h"

#include <QElapsedTimer>
#include <QUrl>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Each expected body puts this marker in place of the copied fragment.
const QString Marker = "<span id=Tessary_Temp_Span>&nbsp;</span>";

struct Outcome {
    QString style;
    QString body;
};

// Runs one quick format with a page fetcher bound by the given limits; the clipboard callback
// returns the given text, and the resulting style and body are returned.
Outcome QuickFormat(const QString& clipboardText, RemoteFetchLimits limits = {}) {
    QString error;
    cQuickFormat format(error, MakeRemotePageFetcher(limits));
    Outcome outcome;
    format.QuickFormat(outcome.style, outcome.body, [&] { return clipboardText; });
    return outcome;
}

// Each inlined sheet appears as a style block between CRLFs; the expected style strings drop the
// leading CRLF with mid(2).
QString Sheet(const QString& text) {
    return "\r\n<style>\r\n" + text + "\r\n</style>\r\n";
}

} // namespace

TEST(QuickFormatServer, InlinesTheSheetsTheServerSends) {
    PageServer server;
    // Links resolve against the page address /dir/page.html: "css/site.css" gives this path and
    // "../gone.css" gives /gone.css.
    server.answer("/dir/css/site.css", "\xef\xbb\xbfh1{font-family:\"\xe5\xae\x8b\xe4\xbd\x93\"}");
    server.answer("/base.css", "p{margin:0}");
    server.answer("/gone.css", "p{}", 404);
    const QString page = "<html><head>"
                         "<link rel=\"stylesheet\" href=\"css/site.css\">"
                         "<link rel=\"stylesheet\" href=\"/base.css\">"
                         "<link rel=\"stylesheet\" href=\"../gone.css\">"
                         "<link rel=\"icon\" href=\"favicon.ico\">"
                         "</head><body><!--StartFragment-->x<!--EndFragment--></body></html>";
    const Outcome outcome = QuickFormat(HtmlFormat(page, server.url("/dir/page.html")));
    // Only stylesheet links are fetched, in document order; the icon link stays in place and is
    // never requested.
    EXPECT_EQ(server.requested(), (QStringList{"/dir/css/site.css", "/base.css", "/gone.css"}));
    // The expected sheet lacks the first three bytes the server sent.
    const QString site = Sheet(QString::fromUtf8("h1{font-family:\"\xe5\xae\x8b\xe4\xbd\x93\"}"));
    // Each fetched sheet replaces its link; the link to the 404 sheet disappears with no style
    // block.
    EXPECT_EQ(outcome.body, "<html><head>" + site + Sheet("p{margin:0}") +
                                "<link rel=\"icon\" href=\"favicon.ico\"></head><body>" + Marker +
                                "</body></html>");
    EXPECT_EQ(outcome.style, site.mid(2) + Sheet("p{margin:0}").mid(2));
}

TEST(QuickFormatServer, TakesTheHeadOfTheSourcePageForABareFragment) {
    PageServer server;
    server.answer("/blog/post.html",
                  "<!doctype html><html><head><meta charset=utf-8>"
                  "<link rel=stylesheet href=\"theme.css\"><script>track()</script>"
                  "</head><body><article>the whole post</article></body></html>");
    server.answer("/blog/theme.css", "article{color:#333}");
    const QString copy = "<html><body>\r\n<!--StartFragment--><span style=\"color:#333\">the"
                         "</span><!--EndFragment-->\r\n</body></html>";
    // The copy has no head, so the source page named by the clipboard's address is fetched first,
    // then the sheet that page links.
    const Outcome outcome = QuickFormat(HtmlFormat(copy, server.url("/blog/post.html")));
    EXPECT_EQ(server.requested(), (QStringList{"/blog/post.html", "/blog/theme.css"}));
    // The source page's head comes back with its sheet inlined and its script gone, ahead of the
    // marker and the copy's tail.
    EXPECT_EQ(outcome.body, "<!doctype html><html><head><meta charset=utf-8>" +
                                Sheet("article{color:#333}") + "</head>" + Marker +
                                "\r\n</body></html>");
    EXPECT_EQ(outcome.style, Sheet("article{color:#333}").mid(2));
}

TEST(QuickFormatServer, SheetServersThatFailLoseOnlyTheirLink) {
    // XmlHttpRequest::TimeoutMs reads this at each send, so every fetch here times out after 300
    // ms; it is unset afterwards so later tests keep the default.
    qputenv("TESSARY_HTTP_TIMEOUT_MS", "300");
    PageServer server;
    server.route("/stall.css", PageServer::Kind::Hang);
    server.route("/endless.css", PageServer::Kind::Endless);
    server.answer("/ok.css", "b{}");
    const QString page = "<html><head>"
                         "<link rel=stylesheet href=\"stall.css\">"
                         "<link rel=stylesheet href=\"endless.css\">"
                         "<link rel=stylesheet href=\"ok.css\">"
                         "</head><body><!--StartFragment-->x<!--EndFragment--></body></html>";
    const Outcome outcome = QuickFormat(HtmlFormat(page, server.url("/p.html")));
    qunsetenv("TESSARY_HTTP_TIMEOUT_MS");
    // The silent and the endless sheet both fail and lose their link, while the good sheet after
    // them still lands.
    EXPECT_EQ(outcome.body,
              "<html><head>" + Sheet("b{}") + "</head><body>" + Marker + "</body></html>");
    EXPECT_EQ(outcome.style, Sheet("b{}").mid(2));
}

TEST(QuickFormatServer, FetchesAreBoundedInNumberSizeTimeAndPlace) {
    PageServer server;
    QString links;
    for (int i = 0; i < 40; ++i) {
        // Each answer is exactly 1024 * 1024 bytes.
        server.answer(QStringLiteral("/s%1.css").arg(i), QByteArray(1024 * 1024, 'a'));
        links += QStringLiteral("<link rel=stylesheet href=\"s%1.css\">").arg(i);
    }
    const QString page = "<html><head>" + links +
                         "</head><body><!--StartFragment-->x<!--EndFragment--></body></html>";
    // 40 sheets of 1 MiB: 16 MiB in all are fetched, no more.
    Outcome outcome = QuickFormat(HtmlFormat(page, server.url("/p.html")));
    // After 16 sheets of 1 MiB, no 17th request is even made.
    EXPECT_EQ(server.requested().size(), 16);
    EXPECT_EQ(outcome.style.count(u"<style>"_s), 16);
    // Small ones: the first 32 only.
    server.forgetRequests();
    for (int i = 0; i < 40; ++i)
        server.answer(QStringLiteral("/s%1.css").arg(i), "p{}");
    outcome = QuickFormat(HtmlFormat(page, server.url("/p.html")));
    EXPECT_EQ(server.requested().size(), cQuickFormat::MaxStyleSheets);
    EXPECT_EQ(outcome.style.count(u"<style>"_s), cQuickFormat::MaxStyleSheets);

    // Sheets that never answer hold the call no longer than its budget (one second here).
    server.forgetRequests();
    QString stalls;
    for (int i = 0; i < 10; ++i) {
        server.route(QStringLiteral("/slow%1.css").arg(i), PageServer::Kind::Hang);
        stalls += QStringLiteral("<link rel=stylesheet href=\"slow%1.css\">").arg(i);
    }
    QElapsedTimer timer;
    timer.start();
    outcome = QuickFormat(HtmlFormat("<html><head>" + stalls +
                                         "</head><body><!--StartFragment-->x<!--EndFragment-->"
                                         "</body></html>",
                                     server.url("/p.html")),
                          {16 * 1024 * 1024, 1000});
    // The bound is loose against the one-second budget but far below ten default time-outs in a
    // row.
    EXPECT_LT(timer.elapsed(), 8000);
    EXPECT_TRUE(outcome.style.isEmpty());

    // A page from the internet cannot have this machine's servers read: not by name, not by
    // number, not through a redirect.
    server.forgetRequests();
    server.answer("/private.css", "p{}");
    server.route("/moved.css", PageServer::Kind::Answer,
                 "HTTP/1.1 302 Found\r\nLocation: " + server.url("/private.css").toUtf8() +
                     "\r\nContent-Length: 0\r\n\r\n");
    const QString port = QString::number(QUrl(server.url("/")).port());
    const QString remotePage =
        "<html><head><link rel=stylesheet href=\"" + server.url("/private.css") +
        "\"><link rel=stylesheet href=\"http://localhost:" + port +
        "/private.css\"><link rel=stylesheet href=\"http://0x7f000001:" + port +
        "/private.css\"><link rel=stylesheet href=\"http://[::ffff:127.0.0.1]:" + port +
        "/private.css\"></head><body><!--StartFragment-->x<!--EndFragment--></body></html>";
    // The page claims an address outside this machine. Its links name the loopback server by
    // dotted address, as localhost, as one hexadecimal number and as an IPv4-mapped IPv6 address.
    outcome = QuickFormat(HtmlFormat(remotePage, u"https://203.0.113.7/news/a.html"_s));
    // An empty log means none of the four links reached the server; on failure the message lists
    // the paths that did.
    EXPECT_TRUE(server.requested().isEmpty()) << server.requested().join(u' ').toStdString();
    EXPECT_TRUE(outcome.style.isEmpty());
}
