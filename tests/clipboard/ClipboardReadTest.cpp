/*
 * Checks what the clipboard readers see on a private X server while an owner in another process
 * holds the clipboard. Tests cover the format list and its order, the link texts derived from
 * object-descriptor targets, the HTML block with its byte-offset header, and local file lists.
 * Failures are checked too: a closed clipboard, owners that go silent or stall, and no usable
 * display. The fixture shortens the backend's wait to 1500 ms so failing reads end quickly, and
 * restores 3000 ms afterwards.
 */
#include "ClipboardPeers.h"
#include "capture/ClipboardReaders.h"
#include "capture/cClipboard.h"
#include "common/ScriptError.h"
#include "platform/ClipboardBackend.h"
#include "tests/support/XServer.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace {

using Targets = QList<QPair<QByteArray, QByteArray>>;

// A descriptor target name whose typename, classname and displayname parts feed the link texts;
// the tests serve short XML under it, and only the name is read for those texts.
const QByteArray WriterDescriptor =
    "application/x-openoffice-objectdescriptor-xml;windows_formatname=\"Star Object "
    "Descriptor (XML)\";classname=\"8BC6B165-B1B2-4EDD-aa47-dae2ee689dd6\";typename="
    "\"LibreOffice Writer\";displayname=\"report.odt\"";
// Another descriptor target name, without a displayname; the spreadsheet test also uses it with
// its classname altered.
const QByteArray CalcDescriptor =
    "application/x-openoffice-objectdescriptor-xml;windows_formatname=\"Star Object "
    "Descriptor (XML)\";classname=\"47BBB4CB-CE4C-4E80-a591-42d9ae74950f\";typename="
    "\"LibreOffice Calc\"";
// Link target name; its bytes are NUL-separated fields whose later fields reappear in ObjectLink.
const QByteArray Link = "application/x-openoffice-link;windows_formatname=\"Link\"";

struct Clipboard : ::testing::Test {
    PrivateXServer x;
    void SetUp() override {
        ASSERT_TRUE(x.isRunning());
        ClipboardBackend::SetWaitMs(1500);
    }
    void TearDown() override { ClipboardBackend::SetWaitMs(3000); }
};

// Format indexes run from 1 to the count GetCurrentFormats(0) returns, and each entry becomes
// "id:name", e.g. "13:Text (Unicode)".
QStringList Names(cClipboard& clipboard) {
    QStringList names;
    const qint32 count = clipboard.GetCurrentFormats(0);
    for (qint32 i = 1; i <= count; ++i)
        names.append(QString::number(clipboard.GetCurrentFormatID(i)) + ":" +
                     clipboard.GetCurrentFormatName(i));
    return names;
}

// The value of one "Name:0000000123" header line.
qsizetype HeaderOffset(const QByteArray& block, const QByteArray& name) {
    const qsizetype at = block.indexOf(name + ":");
    return at < 0 ? -1 : block.mid(at + name.size() + 1, 10).toLongLong();
}

} // namespace

// On failure, GetFileList leaves both of its outputs as they were: count stays 7 and files keeps
// its entry.
TEST_F(Clipboard, EmptyClipboardHasNoFormatsAndNoTexts) {
    cClipboard clipboard;
    EXPECT_EQ(clipboard.GetCurrentFormats(0), 0);
    EXPECT_THROW(clipboard.GetCurrentFormatID(1), ScriptError);
    EXPECT_EQ(GetClipboardHtml(), "");
    EXPECT_EQ(GetClipboardFormatText("OwnerLink"), "");
    QStringList files{"kept"};
    qint32 count = 7;
    clipboard.ClipboardOpen(0);
    EXPECT_FALSE(clipboard.GetFileList(files, count));
    EXPECT_EQ(count, 7);
    EXPECT_EQ(files, QStringList{"kept"});
}

TEST_F(Clipboard, FormatsOfSeveralTargetsInOneStableOrder) {
    OwnerProcess owner(Targets{{"UTF8_STRING", "plain"},
                               {"text/html", "<b>x</b>"},
                               {"image/png", "not decoded here"},
                               {WriterDescriptor, "<xml/>"},
                               {Link, QByteArray("soffice\0/tmp/report.odt\0bm1\0\0", 30)},
                               {"x-special/gnome-copied-files", "copy\nfile:///tmp/a.png"}});
    ASSERT_TRUE(owner.ready());
    cClipboard clipboard;
    const QStringList names = Names(clipboard);
    const qint32 html = ClipboardBackend::RegisterFormat("HTML Format");
    // Six targets expand to at least 12 formats because one target can offer several formats. The
    // text formats always lead, with the numbered ones first, and the two bitmap formats must sit
    // side by side.
    ASSERT_GE(names.size(), 12) << names.join(", ").toStdString();
    const QString utf8 = QString::number(ClipboardBackend::RegisterFormat("UTF8_STRING"));
    EXPECT_EQ(names.mid(0, 4),
              (QStringList{"13:Text (Unicode)", "1:Text", "7:Text (OEM)", utf8 + ":UTF8_STRING"}));
    EXPECT_TRUE(names.contains(QString::number(html) + ":HTML Format"));
    EXPECT_TRUE(names.contains("2:Bitmap Picture"));
    EXPECT_TRUE(names.contains("8:DIB Bitmap Picture"));
    EXPECT_TRUE(names.contains("15:File List"));
    EXPECT_EQ(names.indexOf("2:Bitmap Picture") + 1, names.indexOf("8:DIB Bitmap Picture"));
    // Same clipboard, same list.
    cClipboard again;
    EXPECT_EQ(Names(again), names);
    // Standard numbers without a name and unknown registered numbers.
    EXPECT_EQ(clipboard.FormatName(16), "");
    EXPECT_EQ(clipboard.FormatName(17), "");
    EXPECT_EQ(clipboard.FormatName(0x7fff0000), "");

    // Both link texts begin with a class text taken from the descriptor. OwnerLink then carries
    // the descriptor's displayname, while ObjectLink carries the link target's second and third
    // fields (the path and "bm1"), each followed by a NUL and the whole ended by a further NUL.
    const QString owned = GetClipboardFormatText("OwnerLink");
    EXPECT_TRUE(owned.startsWith("Word.Document")) << owned.toStdString();
    EXPECT_EQ(owned, QString::fromUtf8("Word.Document.8\0report.odt\0\0\0", 29));
    const QString object = GetClipboardFormatText("ObjectLink");
    EXPECT_EQ(object, QString::fromUtf8("Word.Document.8\0/tmp/report.odt\0bm1\0\0", 38));
    EXPECT_EQ(GetClipboardFormatText("Ownerlink"), ""); // names compare exactly
}

TEST_F(Clipboard, SpreadsheetCopyNamesExcelAndUnknownOfficeClassesNothing) {
    {
        OwnerProcess owner(Targets{{CalcDescriptor, "<xml/>"}, {Link, "soffice"}});
        ASSERT_TRUE(owner.ready());
        EXPECT_TRUE(GetClipboardFormatText("ObjectLink").startsWith("Excel.Sheet"));
        EXPECT_TRUE(GetClipboardFormatText("OwnerLink").startsWith("Excel.Sheet"));
    }
    QByteArray other = CalcDescriptor;
    // Changing the classname's first part is enough to make the class unknown, and then neither
    // link format is offered.
    other.replace("47BBB4CB", "00000000");
    OwnerProcess owner(Targets{{other, "<xml/>"}, {Link, "soffice"}});
    ASSERT_TRUE(owner.ready());
    EXPECT_EQ(GetClipboardFormatText("OwnerLink"), "");
    EXPECT_EQ(GetClipboardFormatText("ObjectLink"), "");
}

TEST_F(Clipboard, HtmlFormatHeaderCountsUtf8BytesAndCarriesTheSourceAddress) {
    const QByteArray fragment = "<p>Grüße – 日本</p>";
    QByteArray moz;
    // The source address target is UTF-16 little-endian, built here low byte then high byte. Only
    // its first line, the address, reaches SourceURL; the title after the newline does not.
    for (const QChar c : QStringLiteral("https://example.org/page?q=1\nTitle"))
        moz += char(c.unicode() & 0xff), moz += char(c.unicode() >> 8);
    OwnerProcess owner(Targets{{"text/html", fragment}, {"text/x-moz-url-priv", moz}});
    ASSERT_TRUE(owner.ready());
    const QString text = GetClipboardHtml();
    const QByteArray block = text.toUtf8();
    EXPECT_TRUE(block.startsWith("Version:0.9\r\nStartHTML:")) << block.constData();
    EXPECT_TRUE(block.contains("\r\nSourceURL:https://example.org/page?q=1\r\n<html>"));
    // All offsets count UTF-8 bytes, which the multi-byte characters in the fragment make differ
    // from character counts. EndHTML equals the block's byte length.
    const qsizetype startHtml = HeaderOffset(block, "StartHTML");
    const qsizetype endHtml = HeaderOffset(block, "EndHTML");
    const qsizetype start = HeaderOffset(block, "StartFragment");
    const qsizetype end = HeaderOffset(block, "EndFragment");
    EXPECT_EQ(block.mid(startHtml, 6), "<html>");
    EXPECT_EQ(endHtml, block.size());
    EXPECT_EQ(block.mid(start, end - start), fragment);
    // 20 and 18 are the lengths of the two marker comments, so the fragment sits directly between
    // them.
    EXPECT_EQ(block.mid(start - 20, 20), "<!--StartFragment-->");
    EXPECT_EQ(block.mid(end, 18), "<!--EndFragment-->");
}

// For a whole document the markers go inside the body, whatever the case of the BODY tag, so the
// fragment is only "<p>a</p>". The two NULs after </html> are kept at the end of the text.
TEST_F(Clipboard, WholeDocumentsGetMarkersInsideTheBodyAndTrailingNulsStay) {
    const QByteArray document =
        QByteArray(
            "<html><head><style>p{}</style></head><BODY lang=\"de\"><p>a</p></body></html>") +
        QByteArray(2, '\0');
    OwnerProcess owner(
        Targets{{"text/html", document}, {"chromium/x-source-url", "http://127.0.0.1/x.html"}});
    ASSERT_TRUE(owner.ready());
    const QString text = GetClipboardHtml();
    ASSERT_TRUE(text.endsWith(QString::fromUtf8("</html>\0\0", 9))) << text.toStdString();
    const QByteArray block = text.toUtf8();
    EXPECT_TRUE(block.contains("SourceURL:http://127.0.0.1/x.html\r\n<html><head>"));
    const qsizetype start = HeaderOffset(block, "StartFragment");
    const qsizetype end = HeaderOffset(block, "EndFragment");
    EXPECT_EQ(block.mid(start, end - start), "<p>a</p>");
    EXPECT_EQ(HeaderOffset(block, "EndHTML"), block.size());
}

// Of six lines, the comment, the http address and the file on another host are dropped; localhost
// counts as local. Percent escapes are decoded as UTF-8. Sorting by code units puts "A.gif" (0x41)
// before "a.jpg" (0x61), leaving 4 files.
TEST_F(Clipboard, FileListIsDecodedFilteredAndSortedByCodeUnits) {
    OwnerProcess owner(
        Targets{{"text/uri-list",
                 "# comment\r\nfile:///data/b.png\r\nhttp://example.org/x.png\r\n"
                 "file:///data/A.gif\r\nfile://localhost/data/a.jpg\r\n"
                 "file:///data/with%20space%C3%A9.png\r\nfile://otherhost/data/z.png\r\n"}});
    ASSERT_TRUE(owner.ready());
    cClipboard clipboard;
    clipboard.ClipboardOpen(0);
    QStringList files;
    qint32 count = 0;
    ASSERT_TRUE(clipboard.GetFileList(files, count));
    EXPECT_EQ(count, 4);
    EXPECT_EQ(files, (QStringList{"/data/A.gif", "/data/a.jpg", "/data/b.png",
                                  QString::fromUtf8("/data/with spaceé.png")}));
}

TEST_F(Clipboard, UrlListWithoutLocalFilesIsNoFileList) {
    OwnerProcess owner(Targets{{"text/uri-list", "https://example.org/\r\n"}});
    ASSERT_TRUE(owner.ready());
    cClipboard clipboard;
    clipboard.ClipboardOpen(0);
    // Without a local file no file-list format is offered, and GetFileList leaves count at 3.
    EXPECT_FALSE(clipboard.IsDataAvailableForFormat(ClipboardFormat::FileList));
    QStringList files;
    qint32 count = 3;
    EXPECT_FALSE(clipboard.GetFileList(files, count));
    EXPECT_EQ(count, 3);
}

TEST_F(Clipboard, ReadsNeedAnOpenClipboard) {
    OwnerProcess owner(Targets{{"text/html", "<p>x</p>"}});
    ASSERT_TRUE(owner.ready());
    // ClipboardOpen is never called here, so the read is refused with a ScriptError whose number,
    // source and text are fixed.
    cClipboard clipboard;
    QByteArray bytes;
    try {
        clipboard.GetBinaryData(ClipboardBackend::RegisterFormat("HTML Format"), bytes);
        FAIL() << "read while closed";
    } catch (const ScriptError& error) {
        EXPECT_EQ(error.number(), qint32(0x80040622));
        EXPECT_EQ(error.source(), "Tessarex.cCustomClipboard");
        EXPECT_EQ(error.description(), "Attempt to access the clipboard when clipboard not Open.");
    }
}

TEST_F(Clipboard, LargeIncrementalTransferArrivesWhole) {
    QByteArray html;
    // About 3 MB is served in 64 KiB chunks, so it arrives in many pieces and must be rejoined
    // byte for byte into the fragment.
    for (int i = 0; html.size() < 3'000'000; ++i)
        html += "<p>line " + QByteArray::number(i) + " ü</p>\n";
    OwnerProcess owner(Targets{{"text/html", html}}, {"--chunk", "65536"});
    ASSERT_TRUE(owner.ready());
    const QByteArray block = GetClipboardHtml().toUtf8();
    const qsizetype start = HeaderOffset(block, "StartFragment");
    const qsizetype end = HeaderOffset(block, "EndFragment");
    EXPECT_EQ(block.mid(start, end - start), html);
}

// An owner that never answers, one that stops in the middle of a transfer and one that
// trickles it all end the read with the open failure in time, never with a hang.
TEST_F(Clipboard, OwnersThatStopAnsweringFailTheOpenInTime) {
    // A silent owner and one that stalls after its first 4096-byte chunks must both end with the
    // open failure, well inside 15 s, given the 1500 ms wait.
    for (const QStringList& flags :
         {QStringList{"--mute"}, QStringList{"--stall", "--chunk", "4096"}}) {
        OwnerProcess owner(Targets{{"text/html", QByteArray(100000, 'x')}}, flags);
        ASSERT_TRUE(owner.ready());
        QElapsedTimer timer;
        timer.start();
        try {
            GetClipboardHtml();
            FAIL() << flags.join(' ').toStdString();
        } catch (const ScriptError& error) {
            EXPECT_EQ(error.number(), qint32(0x80040623));
            EXPECT_EQ(error.source(), "Tessarex.cCustomClipboard");
            EXPECT_EQ(error.description(), "Unable to Open Clipboard.");
        }
        EXPECT_LT(timer.elapsed(), 15000);
    }
    // One that sends every chunk in time but never finishes meets the limit of the whole
    // read (64 chunks, 200 ms apart).
    ClipboardBackend::SetReadLimitMs(3000);
    {
        // 65536 bytes in 1024-byte chunks makes 64 chunks; at 200 ms apart that is about 12.8 s.
        // This is past the 3 s read limit, so the read throws well before 8 s even though each
        // chunk comes in time.
        OwnerProcess owner(Targets{{"text/html", QByteArray(65536, 'x')}},
                           {"--trickle", "200", "--chunk", "1024"});
        ASSERT_TRUE(owner.ready());
        QElapsedTimer timer;
        timer.start();
        EXPECT_THROW(GetClipboardHtml(), ScriptError);
        EXPECT_LT(timer.elapsed(), 8000);
    }
    // The limit is set back so the following reads and tests run under the normal limit.
    ClipboardBackend::SetReadLimitMs(10000);
    // The next owner is read normally again.
    OwnerProcess owner(Targets{{"text/html", "<i>ok</i>"}});
    ASSERT_TRUE(owner.ready());
    // A finished failure leaves nothing behind that blocks the next owner's read.
    EXPECT_TRUE(GetClipboardHtml().contains("<i>ok</i>"));
}

TEST(ClipboardWithoutDisplay, NoDisplayAndADeadDisplayAreClearErrors) {
    const QByteArray previous = qgetenv("DISPLAY");
    // With DISPLAY unset, the error's text names the missing X11 display.
    qunsetenv("DISPLAY");
    ClipboardBackend::SetWaitMs(1000);
    try {
        GetClipboardHtml();
        FAIL() << "no display";
    } catch (const ScriptError& error) {
        EXPECT_EQ(error.number(), qint32(0x80040623));
        EXPECT_TRUE(error.description().contains("no X11 display")) << error.what();
    }
    // A display number with no server behind it fails with the generic open failure.
    qputenv("DISPLAY", ":59999");
    ClipboardBackend::SetWaitMs(1000);
    try {
        GetClipboardHtml();
        FAIL() << "dead display";
    } catch (const ScriptError& error) {
        EXPECT_EQ(error.description(), "Unable to Open Clipboard.");
    }
    // Restores the wait and the caller's DISPLAY for the tests that follow.
    ClipboardBackend::SetWaitMs(3000);
    qputenv("DISPLAY", previous);
}
