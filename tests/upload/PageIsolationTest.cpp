/*
 * Checks that a page reads only files in its own folder of the private temp tree. Two PageContexts
 * each get their own temp folder under the process folder. Files are placed in page B's folder,
 * the process folder, another process's folder and the tree's top level. Page A then references
 * them directly, through a symbolic link and through "..". Only the picture that
 * SaveEmbeddedPictures stored for page A may be sent. The same rule is checked for relative names
 * in an office import run and for GetFlashHeader. A fresh Tessarex on page A must wipe page A's
 * folder without following the link into page B's.
 */
#include "ScriptedServer.h"
#include "bridge/EmbeddedPictures.h"
#include "bridge/PageContext.h"
#include "bridge/Tessarex.h"
#include "bridge/UploadRun.h"
#include "common/PrivateFolder.h"
#include "tests/support/TestSupport.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// The upload ends through network events, so Status is polled with events running for up to 20 s.
bool WaitForOk(Tessarex& t) {
    QDeadlineTimer deadline(20000);
    while (t.Status() != "ok" && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return t.Status() == "ok";
}

// Creates the missing parent folders first, so files can be placed at any depth in the tree.
// Returns the path so callers can keep it.
QString Write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
    return path;
}

// A 3 x 2 picture is encoded in memory. Its bytes are later searched for in the request, as proof
// that the pasted file was sent.
QByteArray PngPicture() {
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data();
}

// The smallest movie whose header says 1 x 1 pixels.
QByteArray TinyMovie() {
    // The length is given explicitly because the bytes contain zeros.
    return QByteArray("FWS\x0a\x12\x00\x00\x00\x30\x0a\x00\xa0\x00\x18\x01\x00\x00\x00", 18);
}

QString Quoted(const QString& path) {
    return "\"file://" + path + "\"";
}

} // namespace

// Page A's references into the user's private folder tree: only its own folder's files are
// read; another page's, another process's and the tree's top level count as missing files,
// however the path reaches them.
TEST(PageIsolation, APageReadsOnlyItsOwnFolderOfThePrivateTree) {
    ScriptedServer server;
    PageContext pageA;
    PageContext pageB;
    Tessarex a(pageA);
    Tessarex b(pageB);
    const QString own = pageA.callState().TempFolder;
    const QString other = pageB.callState().TempFolder;
    const QString root = TempFolderPath();
    // Page folders sit under ProcessFolderPath with a "page-" prefix. The other-process path below
    // copies that layout one level up.
    ASSERT_TRUE(own.startsWith(ProcessFolderPath() + "page-")) << own.toStdString();
    ASSERT_NE(own, other);

    // What a paste saves for the page, beside what others keep.
    const QByteArray picture = PngPicture();
    const QString pasted = SaveEmbeddedPictures(
        "<img src=\"data:image/png;base64," + picture.toBase64() + "\">", own, "20240102030405");
    ASSERT_TRUE(pasted.contains("\"file://" + own)) << pasted.toStdString();
    const QString ofPageB = Write(other + "b.png", "page B's picture");
    const QString ofProcess = Write(ProcessFolderPath() + "p.png", "the process's");
    const QString ofOtherProcess =
        Write(root + "proc-0123456789abcdef0123456789abcdef/page-0/c.png", "another process's");
    const QString atTop = Write(root + "top.png", "top level");
    const QString viaLink = own + "link.png";
    // The link lies inside page A's folder but points at page B's file. It must be refused even
    // though its path starts with own.
    ASSERT_TRUE(QFile::link(ofPageB, viaLink));
    // This path starts in page A's folder and climbs through ".." into page B's.
    const QString viaDots = own + "../" + pageB.tempSubFolder() + "/b.png";
    const QString missing = own + "gone.png";

    a.put_SendUrl(server.url());
    a.put_LocalExt("png");
    a.put_LocalSize("100");
    server.script({{ScriptedServer::Behaviour::Answer, ScriptedServer::Ok("/up/own.png")}});
    const QString refused = Quoted(ofPageB) + Quoted(ofProcess) + Quoted(ofOtherProcess) +
                            Quoted(atTop) + Quoted(viaLink) + Quoted(viaDots) + Quoted(missing);
    // Seven refused references precede the pasted one, and the server is scripted for a single
    // answer, so any stray read would be sent and change the count.
    a.LocalUpload(refused + pasted);
    ASSERT_TRUE(WaitForOk(a));
    EXPECT_EQ(a.Error(), "");
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_TRUE(server.requests.first().contains(picture));
    EXPECT_EQ(a.SavedFiles(), "/up/own.png");
    // Every refused reference stays in the body verbatim; only the pasted picture's reference is
    // rewritten.
    EXPECT_EQ(a.Body(), refused + "<img src=\"/up/own.png\">");

    // An office import's pictures are found by relative name below the page's folder; a
    // relative name that climbs out of it is not.
    Write(own + "Tessary_Temp_Word_Doc_files/image001.png", "imported picture");
    // This relative name starts in the import folder but climbs two levels out into page B's
    // folder.
    const QString climbing =
        "Tessary_Temp_Word_Doc_files/../../" + pageB.tempSubFolder() + "/b.png";
    server.requests.clear();
    server.script({{ScriptedServer::Behaviour::Answer, ScriptedServer::Ok("/up/1.png")}});
    CallState& s = pageA.callState();
    s.Body = "<img src=\"" + climbing + "\"><img src=\"Tessary_Temp_Word_Doc_files/image001.png\">";
    // The run takes its HTML from the call state's Body, set just above, with the "word" kind.
    // Relative names are resolved below page A's folder.
    StartRun(s, "word");
    ASSERT_TRUE(WaitForOk(a));
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_TRUE(server.requests.first().contains("imported picture"));
    EXPECT_EQ(a.Body(), "<img src=\"" + climbing + "\"><img src=\"/up/1.png\">");

    // Named files are read the same way.
    Write(other + "movie.swf", TinyMovie());
    // Reading page B's file through page A gives an empty result and an InvalidFile:swf error.
    // Page B reads the same file as 1 x 1.
    EXPECT_EQ(a.GetFlashHeader(other + "movie.swf"), "");
    EXPECT_EQ(a.Error(), "InvalidFile:swf");
    EXPECT_EQ(b.GetFlashHeader(other + "movie.swf"), "1|1");
    // Constructing another Tessarex on page A wipes page A's folder. The link is removed, but the
    // file it pointed at in page B's folder stays.
    const Tessarex again(pageA);
    EXPECT_FALSE(QFile::exists(viaLink));
    EXPECT_TRUE(QFile::exists(ofPageB)) << "page B's files are not page A's to wipe";
}
