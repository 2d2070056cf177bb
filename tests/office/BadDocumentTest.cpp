/*
 * Feeds cWord and cExcel documents built to fail, such as password-protected, truncated, misnamed,
 * entity-expansion and zip-bomb files. Each import must end with an error starting "Open:", clear
 * its output, and leave the office able to convert a known good document afterwards. Packages are
 * written by small Python zipfile scripts run through RunCommand, either from scratch in
 * MakeWordPackage or by swapping one part of an existing package in ReplacePart. Some tests lower
 * the OfficeEngine singleton's disk, time or memory limit around a single call and restore it
 * straight after, so later imports in the same process run under normal limits. One test serves
 * the linked content with PageServer to show the office never fetches it.
 */
#include "OfficeDocuments.h"
#include "conversion/cExcel.h"
#include "conversion/cWord.h"
#include "platform/OfficeEngine.h"
#include "tests/bridge/PageServer.h"
#include "tests/support/TestSupport.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// A copy of the OOXML package `source` whose part `part` is replaced by `content`.
QString ReplacePart(const QString& source, const QString& target, const QString& part,
                    const QByteArray& content, const ScratchFolder& dir) {
    // Every call writes its content to the same part.xml in dir, so a later call overwrites the
    // file an earlier one used.
    const QString contentPath = dir.write("part.xml", content);
    // The script copies each entry of src with its original ZipInfo, but reads the named part's
    // data from the content file instead. A part name not present in src is not added.
    const CommandResult result = RunCommand(
        "/usr/bin/python3",
        {"-c",
         "import sys, zipfile\n"
         "src, dst, part, content = sys.argv[1:5]\n"
         "with zipfile.ZipFile(src) as zin, zipfile.ZipFile(dst, 'w', zipfile.ZIP_DEFLATED) as "
         "zout:\n"
         "    for item in zin.infolist():\n"
         "        data = open(content, 'rb').read() if item.filename == part else "
         "zin.read(item.filename)\n"
         "        zout.writestr(item, data)\n",
         source, target, part, contentPath});
    // A failed script is reported as a test failure, but target is returned either way.
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    return target;
}

// A Word document of one line and one picture, `pictureTarget`: linked when it is an
// address, else a part of `pictureMegabytes` MB of zeros behind a PNG signature (1 KB per
// megabyte when deflated: a zip bomb). A `templateTarget` is attached as its template.
QString MakeWordPackage(const ScratchFolder& dir, const QString& name, const QString& pictureTarget,
                        int pictureMegabytes = 0, const QString& templateTarget = {}) {
    // Any target starting with http counts as linked. That adds TargetMode External to the
    // relationship and switches the picture reference from r:embed to r:link.
    const bool linked = pictureTarget.startsWith("http");
    const QByteArray types =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"http://schemas.openxmlformats."
        "org/package/2006/content-types\"><Default Extension=\"rels\" ContentType=\"application/"
        "vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" ContentType="
        "\"application/xml\"/><Default Extension=\"png\" ContentType=\"image/png\"/><Override "
        "PartName=\"/word/document.xml\" ContentType=\"application/vnd.openxmlformats-"
        "officedocument.wordprocessingml.document.main+xml\"/><Override PartName=\"/word/"
        "settings.xml\" ContentType=\"application/vnd.openxmlformats-officedocument."
        "wordprocessingml.settings+xml\"/></Types>";
    // The shared prefix of the relationship types. chopped(1) drops its trailing slash to give the
    // r namespace used in the settings and document parts.
    const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    const QByteArray packageRels =
        "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/"
        "2006/relationships\"><Relationship Id=\"rId1\" Type=\"" +
        rel + "officeDocument\" Target=\"word/document.xml\"/></Relationships>";
    const QByteArray documentRels =
        "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/"
        "2006/relationships\"><Relationship Id=\"rIdPicture\" Type=\"" +
        rel + "image\" Target=\"" + pictureTarget.toUtf8() + "\"" +
        (linked ? " TargetMode=\"External\"" : "") + "/><Relationship Id=\"rIdSettings\" Type=\"" +
        rel + "settings\" Target=\"settings.xml\"/></Relationships>";
    // This part is packed only when templateTarget is not empty, and the same holds for the
    // attachedTemplate element that refers to it.
    const QByteArray settingsRels =
        "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/"
        "2006/relationships\"><Relationship Id=\"rIdTemplate\" Type=\"" +
        rel + "attachedTemplate\" Target=\"" + templateTarget.toUtf8() +
        "\" TargetMode=\"External\"/></Relationships>";
    const QByteArray settings =
        "<?xml version=\"1.0\"?><w:settings xmlns:w=\"http://schemas.openxmlformats.org/"
        "wordprocessingml/2006/main\" xmlns:r=\"" +
        rel.chopped(1) + "\">" +
        (templateTarget.isEmpty() ? QByteArray() : "<w:attachedTemplate r:id=\"rIdTemplate\"/>") +
        "</w:settings>";
    const QByteArray document =
        "<?xml version=\"1.0\"?><w:document xmlns:w=\"http://schemas.openxmlformats.org/"
        "wordprocessingml/2006/main\" xmlns:r=\"" +
        rel.chopped(1) +
        "\" xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
        "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" xmlns:pic=\"http://"
        "schemas.openxmlformats.org/drawingml/2006/picture\"><w:body><w:p><w:r><w:t>Before the "
        "picture.</w:t></w:r></w:p><w:p><w:r><w:drawing><wp:inline><wp:extent cx=\"952500\" "
        "cy=\"952500\"/><wp:docPr id=\"1\" name=\"Picture 1\"/><a:graphic><a:graphicData uri="
        "\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:pic><pic:nvPicPr>"
        "<pic:cNvPr id=\"1\" name=\"picture.png\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill>"
        "<a:blip r:" +
        QByteArray(linked ? "link" : "embed") +
        "=\"rIdPicture\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm>"
        "<a:off x=\"0\" y=\"0\"/><a:ext cx=\"952500\" cy=\"952500\"/></a:xfrm><a:prstGeom "
        "prst=\"rect\"/></pic:spPr></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing>"
        "</w:r></w:p></w:body></w:document>";
    // The script takes the target file, the picture's part name under word/ and the megabyte
    // count, then name and file pairs from argv[4] on. With a nonzero count, it streams an 8-byte
    // PNG signature followed by that many blocks of 1 << 20 zero bytes into the picture part.
    // force_zip64 lets that streamed part, whose size is not known in advance, grow past plain
    // zip's limits.
    QStringList arguments{
        "-c",
        "import sys, zipfile\n"
        "target, picture, megabytes = sys.argv[1], sys.argv[2], int(sys.argv[3])\n"
        "with zipfile.ZipFile(target, 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "    for name, path in zip(sys.argv[4::2], sys.argv[5::2]):\n"
        "        z.writestr(name, open(path, 'rb').read())\n"
        "    if megabytes:\n"
        "        with z.open(picture, 'w', force_zip64=True) as part:\n"
        "            part.write(b'\\x89PNG\\r\\n\\x1a\\n')\n"
        "            for i in range(megabytes):\n"
        "                part.write(bytes(1 << 20))\n",
        dir.file(name), "word/" + pictureTarget, QString::number(pictureMegabytes)};
    const QList<QPair<QString, QByteArray>> parts = {
        {"[Content_Types].xml", types},  {"_rels/.rels", packageRels},
        {"word/document.xml", document}, {"word/_rels/document.xml.rels", documentRels},
        {"word/settings.xml", settings}, {"word/_rels/settings.xml.rels", settingsRels}};
    // Each part goes to its own scratch file, part0 to part5, named by index. Without a template,
    // the settings relationships are skipped, matching settings.xml having no attachedTemplate.
    for (int i = 0; i < parts.size(); ++i) {
        if (parts[i].first.contains("settings.xml.rels") && templateTarget.isEmpty())
            continue;
        arguments << parts[i].first << dir.write("part" + QString::number(i), parts[i].second);
    }
    const CommandResult result = RunCommand("/usr/bin/python3", arguments);
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    return dir.file(name);
}

// What the files under `folder` hold, and their names.
qint64 FolderSize(const QString& folder, QStringList* names = nullptr) {
    // Directories add no size but are still listed in names, so an empty folder left behind shows
    // up there. Hidden entries are included too.
    qint64 total = 0;
    QDirIterator entries(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QFileInfo entry(entries.next());
        total += entry.isFile() ? entry.size() : 0;
        if (names != nullptr)
            names->append(entry.filePath());
    }
    return total;
}

QByteArray EntityBomb(const QByteArray& rootElement) {
    // e0 is 12 characters, and each of e1 to e12 is ten references to the level below. So &e12;
    // expands to 10^12 copies of e0, or 12 * 10^12 characters, from under a kilobyte of
    // declarations.
    QByteArray xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE bomb [\n<!ENTITY e0 \"lollollollol\">\n";
    for (int i = 1; i <= 12; ++i) {
        xml += "<!ENTITY e" + QByteArray::number(i) + " \"";
        for (int j = 0; j < 10; ++j)
            xml += "&e" + QByteArray::number(i - 1) + ";";
        xml += "\">\n";
    }
    return xml + "]>\n" + rootElement;
}

// Members are initialised in declaration order, so dir exists before temp reads its path, and
// error exists before both converters are built from it. The checks read error after calls on
// either converter.
struct Imports {
    ScratchFolder dir;
    QString temp = dir.path() + "/";
    QString error;
    cWord word{error};
    cExcel excel{error};
    // Both converters get the test's own scratch folder as their temp folder.
    Imports() {
        word.setTempFolder(temp);
        excel.setTempFolder(temp);
    }
    // Both Word imports end with "Open:" and the office still answers afterwards.
    void expectWordOpenFailure(const QString& path, const QString& why) {
        // Both conversions together must fail within 60000 ms, so a document that stalls the
        // office fails the check even if it ends with Open.
        QElapsedTimer timer;
        timer.start();
        // Starting from "old" shows that a failed Word2HTML empties its output rather than leaving
        // it as it was.
        QString html = "old";
        EXPECT_FALSE(word.Word2HTML(path, html)) << why.toStdString();
        EXPECT_TRUE(error.startsWith("Open:")) << why.toStdString() << ": " << error.toStdString();
        // More than the 5 characters of "Open:" means some reason follows the prefix.
        EXPECT_GT(error.size(), 5) << why.toStdString();
        EXPECT_EQ(html, "");
        // Word2Images is given empty options and reuses html for its output.
        EXPECT_FALSE(word.Word2Images(path, "", html)) << why.toStdString();
        EXPECT_TRUE(error.startsWith("Open:")) << why.toStdString();
        EXPECT_LT(timer.elapsed(), 60000) << why.toStdString();
    }
    void expectExcelOpenFailure(const QString& path, const QString& why) {
        // Starting from "old" shows the failed lookup empties the sheet names.
        QString names = "old";
        EXPECT_FALSE(excel.GetExcelWorkSheetName(path, names)) << why.toStdString();
        EXPECT_TRUE(error.startsWith("Open:")) << why.toStdString() << ": " << error.toStdString();
        EXPECT_EQ(names, "");
    }
};

// Built on first use and shared by every test in this binary. The static folder keeps the file
// until the process exits.
const QString& GoodDocument() {
    static ScratchFolder dir;
    static const QString path = MakeWordDocument(dir, "good.docx", 1);
    return path;
}

void ExpectStillWorks(Imports& imports) {
    QString html;
    // The good document must convert and contain its page text, which shows the office still
    // answers after the bad input.
    EXPECT_TRUE(imports.word.Word2HTML(GoodDocument(), html)) << imports.error.toStdString();
    EXPECT_TRUE(html.contains("Page 1 of the sample document.")) << html.toStdString();
}

TEST(BadDocuments, ProtectedCorruptAndMisnamedFilesEndWithOpen) {
    Imports imports;
    // The last argument, "secret", is the password the document is protected with.
    const QString locked = MakeWordDocument(imports.dir, "locked.doc", 1, 0, "secret");
    imports.expectWordOpenFailure(locked, "password");

    QFile good(GoodDocument());
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    const QByteArray bytes = good.readAll();
    // The first half of the good package's bytes, which leaves out the zip's central directory at
    // the end of the file.
    imports.expectWordOpenFailure(imports.dir.write("cut.docx", bytes.left(bytes.size() / 2)),
                                  "truncated");
    imports.expectWordOpenFailure(imports.dir.write("picture.docx", SamplePicture()), "picture");
    imports.expectWordOpenFailure(imports.dir.write("notes.doc", "just some text\n"), "text");
    const QString book = MakeWorkbook(imports.dir, "book.xlsx", {"Sheet"});
    // A real workbook named .docx, and below it the good letter named .xlsx, must each be refused
    // by the importer for the other format.
    QFile::copy(book, imports.dir.file("book-named.docx"));
    imports.expectWordOpenFailure(imports.dir.file("book-named.docx"), "workbook");
    QFile::copy(GoodDocument(), imports.dir.file("letter-named.xlsx"));
    imports.expectExcelOpenFailure(imports.dir.file("letter-named.xlsx"), "letter");
    imports.expectExcelOpenFailure(imports.dir.write("noise.xls", QByteArray(5000, '\x07')),
                                   "noise");
    ExpectStillWorks(imports);
}

TEST(BadDocuments, EntityExpansionBombsEndWithOpen) {
    Imports imports;
    // The good document with word/document.xml replaced by an entity bomb whose single text run
    // references e12.
    const QString bomb = ReplacePart(
        GoodDocument(), imports.dir.file("bomb.docx"), "word/document.xml",
        EntityBomb("<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/"
                   "2006/main\"><w:body><w:p><w:r><w:t>&e12;</w:t></w:r></w:p></w:body>"
                   "</w:document>"),
        imports.dir);
    imports.expectWordOpenFailure(bomb, "docx bomb");
    // The XML spreadsheet format is read through a style-sheet transformation.
    const QString sheetBomb = imports.dir.write(
        "bomb.xls",
        EntityBomb("<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" "
                   "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\"><Worksheet "
                   "ss:Name=\"A\"><Table><Row><Cell><Data ss:Type=\"String\">&e12;</Data></Cell>"
                   "</Row></Table></Worksheet></Workbook>"));
    imports.expectExcelOpenFailure(sheetBomb, "xml spreadsheet bomb");
    // The office reads a workbook part it cannot parse as an empty sheet.
    const QString workbookBomb = ReplacePart(
        MakeWorkbook(imports.dir, "plain.xlsx", {"A"}), imports.dir.file("bomb.xlsx"),
        "xl/worksheets/sheet1.xml",
        EntityBomb("<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/"
                   "main\"><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>&e12;</t>"
                   "</is></c></row></sheetData></worksheet>"),
        imports.dir);
    // The xlsx bomb is also checked through Excel2HTML, which must fail with Open and empty body
    // from its old value.
    imports.expectExcelOpenFailure(workbookBomb, "xlsx bomb");
    QString style = "old";
    QString body = "old";
    EXPECT_FALSE(imports.excel.Excel2HTML(workbookBomb, 0, "", style, body));
    EXPECT_TRUE(imports.error.startsWith("Open:")) << imports.error.toStdString();
    EXPECT_EQ(body, "");
    ExpectStillWorks(imports);
}

// The office has no network: a linked picture and a remote template are never asked for.
TEST(BadDocuments, LinkedPicturesAndTemplatesAreNeverFetched) {
    Imports imports;
    // The server would answer the picture, so an empty request list below means the office never
    // asked, not that it failed to connect. The template path has no route at all.
    PageServer server;
    server.route("/linked.png", PageServer::Kind::Answer,
                 PageServer::Ok(SamplePicture(), 200, "image/png"));
    // The linked picture and the remote template both point at this server.
    const QString linked = MakeWordPackage(imports.dir, "linked.docx", server.url("/linked.png"), 0,
                                           server.url("/template.dotx"));
    QString html;
    EXPECT_TRUE(imports.word.Word2HTML(linked, html)) << imports.error.toStdString();
    EXPECT_TRUE(html.contains("Before the picture.")) << html.toStdString();
    // Both conversions still succeed, and the image output still holds an img element even though
    // the picture was never fetched.
    EXPECT_TRUE(imports.word.Word2Images(linked, "imgtype:png", html))
        << imports.error.toStdString();
    EXPECT_TRUE(html.contains("<img src=")) << html.toStdString();
    // No path at all may have been requested of the server.
    EXPECT_EQ(server.requested(), QStringList());
}

// The office's temporary files live in the engine's folder, which goes with the office: an
// office killed for the disk space a zip bomb takes (100 KB that inflate to a 100 MB
// picture, which the office copies to a temporary file) leaves nothing behind, nor do
// the imports after it once the office stops.
TEST(BadDocuments, NothingTheOfficeWritesOutlivesTheOffice) {
    Imports imports;
    // 100 MB of zeros in the picture part, far over the 16 << 20 disk limit set below.
    const QString bomb = MakeWordPackage(imports.dir, "bomb.docx", "media/image1.png", 100);
    const QString book = MakeWorkbook(imports.dir, "book.xlsx", {"A"});
    GoodDocument(); // made outside the folder watched below
    OfficeEngine& engine = OfficeEngine::instance();
    // Stopping here means the office the next import starts runs only after TMPDIR points at the
    // scratch folder.
    engine.stop();
    ScratchFolder temp;
    // Kept to tell an unset TMPDIR (null) from an empty one when restoring it at the end.
    const QByteArray previous = qgetenv("TMPDIR");
    qputenv("TMPDIR", temp.path().toLocal8Bit());

    // The limit is raised again right after this one call. It is written as qint64(2) << 30
    // because 2 << 30 overflows int.
    engine.setDiskLimit(16 << 20);
    QString html;
    EXPECT_FALSE(imports.word.Word2HTML(bomb, html));
    engine.setDiskLimit(qint64(2) << 30);
    EXPECT_EQ(imports.error, "Open:The document needs more disk space than the office engine "
                             "may use.");
    // What the killed office left must be under 4 << 20 bytes, a quarter of the limit, so the
    // inflated picture copy is not kept.
    EXPECT_LT(FolderSize(temp.path()), 4 << 20);
    ExpectStillWorks(imports);
    QString names;
    EXPECT_TRUE(imports.excel.GetExcelWorkSheetName(book, names));
    // Once the office is stopped, the folder must hold no files and no entries at all, including
    // anything from the good Word and Excel imports after the kill.
    engine.stop();

    QStringList left;
    EXPECT_EQ(FolderSize(temp.path(), &left), 0);
    EXPECT_EQ(left, QStringList());
    if (previous.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", previous);
}

TEST(BadDocuments, ADocumentThatTakesTooLongStopsTheOfficeWhichThenStartsAgain) {
    Imports imports;
    ScratchFolder dir;
    QString body;
    // 40000 paragraphs in a flat ODF text document. The office converts it to docx beforehand, so
    // the slow file is a real Word document.
    for (int i = 0; i < 40000; ++i)
        body += QString("<text:p>Paragraph %1 of a long document.</text:p>").arg(i);
    const QString source =
        dir.write("long.fodt", ("<?xml version=\"1.0\"?><office:document "
                                "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                                "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
                                "office:mimetype=\"application/vnd.oasis.opendocument.text\">"
                                "<office:body><office:text>" +
                                body + "</office:text></office:body></office:document>")
                                   .toUtf8());
    const QString slow = ConvertWithOffice(source, dir.file("long.docx"), "MS Word 2007 XML");

    OfficeEngine& engine = OfficeEngine::instance();
    // The start count and the limit are read after the conversion above, so only starts from here
    // on are counted.
    const int starts = engine.startCount();
    const int limit = engine.timeLimit();
    // The limit is set to 100 for this one call and restored before any check.
    engine.setTimeLimit(100);
    QString html;
    EXPECT_FALSE(imports.word.Word2HTML(slow, html));
    engine.setTimeLimit(limit);
    EXPECT_TRUE(imports.error.startsWith("Open:The office engine did not finish within"))
        << imports.error.toStdString();
    EXPECT_FALSE(engine.isRunning());
    ExpectStillWorks(imports);
    // The overrun stopped the office, and the good import then started it exactly once more.
    EXPECT_EQ(engine.startCount(), starts + 1);
}

TEST(BadDocuments, TooMuchMemoryStopsTheOffice) {
    Imports imports;
    const QString book = MakeWorkbook(imports.dir, "any.xlsx", {"A"});
    OfficeEngine& engine = OfficeEngine::instance();
    // The office itself needs far more than this, so the first look stops it.
    engine.setMemoryLimit(1 << 20);
    QString names;
    EXPECT_FALSE(imports.excel.GetExcelWorkSheetName(book, names));
    // Restored before the checks, so the good import below runs under the normal limit.
    engine.setMemoryLimit(qint64(2) << 30);
    EXPECT_EQ(imports.error, "Open:The document needs more memory than the office engine may use.");
    // The memory overrun ends the office just as the time overrun does, and the next import starts
    // it again.
    EXPECT_FALSE(engine.isRunning());
    ExpectStillWorks(imports);
}

} // namespace
