// Word import of a 50-page document with pictures, as a web page and as page pictures,
// cold (office not started) and warm, against `soffice --headless --convert-to html` and
// against the office's own load and export of the same file inside the running office.
//
//   bench_office [PAGES] [RUNS]        (defaults 50 and 5)
#include "conversion/cWord.h"
#include "platform/OfficeEngine.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// Draws a 400×300 picture whose red, green and blue come from x, y and the seed, so each page gets
// different pixels. It is encoded as PNG in memory and returned as base64 text, which can sit
// inside office:binary-data.
QString Picture(int seed) {
    QImage image(400, 300, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb((x * seed) & 255, (y * 3 + seed) & 255, (x ^ y) & 255));
    // The QBuffer writes straight into png, so image.save fills that array. Base64 is plain ASCII,
    // so Latin-1 decoding keeps it intact.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(png.toBase64());
}

// Flat ODF with `pages` pages of body text and a picture on every other page, written as
// .docx by the office.
QString MakeDocument(const QTemporaryDir& dir, int pages, const QString& name) {
    QString body;
    const QString paragraph =
        "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor "
        "incididunt ut labore et dolore magna aliqua. Ut enim ad minim veniam, quis nostrud "
        "exercitation ullamco laboris nisi ut aliquip ex ea commodo consequat.";
    for (int page = 1; page <= pages; ++page) {
        // Every heading after the first uses the "Break" style, which the automatic styles declare
        // with fo:break-before="page". A 50-page document therefore gets 50 headings and 49 page
        // breaks.
        body += QString("<text:h text:outline-level=\"1\"%1>Section %2</text:h>")
                    .arg(page > 1 ? " text:style-name=\"Break\"" : "")
                    .arg(page);
        // Six copies of the same paragraph make up the text of each page.
        for (int i = 0; i < 6; ++i)
            body += "<text:p>" + paragraph + "</text:p>";
        // Only odd pages get a picture. For 50 pages that is 25 pictures, and the one-page "tiny"
        // document still has one.
        if (page % 2 == 1)
            body += QString("<text:p><draw:frame draw:name=\"Picture%1\" "
                            "text:anchor-type=\"as-char\" svg:width=\"8cm\" svg:height=\"6cm\">"
                            "<draw:image><office:binary-data>%2</office:binary-data></draw:image>"
                            "</draw:frame></text:p>")
                        .arg(page)
                        .arg(Picture(page));
    }
    // A flat ODF document is a single XML file. It declares the namespaces used above and defines
    // the "Break" style the headings refer to.
    const QString text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document "
        "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
        "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
        "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
        "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
        "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
        "xmlns:xlink=\"http://www.w3.org/1999/xlink\" office:version=\"1.2\" "
        "office:mimetype=\"application/vnd.oasis.opendocument.text\"><office:automatic-styles>"
        "<style:style style:name=\"Break\" style:family=\"paragraph\"><style:paragraph-properties "
        "fo:break-before=\"page\"/></style:style></office:automatic-styles><office:body>"
        "<office:text>" +
        body + "</office:text></office:body></office:document>";
    QFile source(dir.filePath(name + ".fodt"));
    source.open(QIODevice::WriteOnly);
    source.write(text.toUtf8());
    source.close();
    const QString target = dir.filePath(name + ".docx");
    // The running office converts the .fodt with the "MS Word 2007 XML" filter. The imports and
    // the command line read the returned .docx.
    OfficeEngine::instance().request({{"op", "convert"},
                                      {"path", source.fileName()},
                                      {"out", target},
                                      {"filter", "MS Word 2007 XML"}});
    return target;
}

// Wall-clock time of one call, converted from nanoseconds to seconds.
double Seconds(const std::function<void()>& work) {
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e9;
}

// The list is taken by value, so sorting leaves the caller's list as it was. With an even count
// the upper middle value wins; for four values that is index 2. It needs at least one value.
double Median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// One command-line conversion with its own (already created) profile.
double CommandLine(const QString& profile, const QString& document, const QString& outDir) {
    // The time covers the process's start, profile load, conversion and exit.
    // -env:UserInstallation takes a file URL, so every run uses the given profile instead of the
    // user's default one.
    return Seconds([&] {
        QProcess soffice;
        soffice.setProcessChannelMode(QProcess::MergedChannels);
        soffice.start("/usr/bin/soffice",
                      {"-env:UserInstallation=" + QUrl::fromLocalFile(profile).toString(),
                       "--headless", "--convert-to", "html", "--outdir", outDir, document});
        // Waits at most ten minutes. The merged output is read only so it is drained.
        soffice.waitForFinished(600000);
        soffice.readAll();
    });
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Missing arguments give 50 pages and 5 runs. A non-numeric argument becomes 0.
    const int pages = argc > 1 ? QString(argv[1]).toInt() : 50;
    const int runs = argc > 2 ? QString(argv[2]).toInt() : 5;
    QTemporaryDir work;
    OfficeEngine& engine = OfficeEngine::instance();
    const QString document = MakeDocument(work, pages, "long");
    const QString tiny = MakeDocument(work, 1, "tiny");
    // The temp folder is passed with a trailing slash and is created before cWord uses it.
    const QString temp = work.filePath("temp") + "/";
    QDir().mkpath(temp);

    QString error, html, images;
    cWord word(error);
    word.setTempFolder(temp);
    // Failures are reported but still timed, so a failed import shows up as a suspiciously short
    // time.
    const auto importHtml = [&] {
        if (!word.Word2HTML(document, html))
            std::fprintf(stderr, "Word2HTML failed: %s\n", qPrintable(error));
    };
    const auto importImages = [&] {
        if (!word.Word2Images(document, "imgtype:png", images))
            std::fprintf(stderr, "Word2Images failed: %s\n", qPrintable(error));
    };

    // Stopping the engine before each cold case puts the office's start inside that case's time.
    engine.stop();
    const double coldHtml = Seconds(importHtml);
    engine.stop();
    const double coldImages = Seconds(importImages);
    // The same load, web-page export and close with nothing of ours around it, in the office,
    // taken in turn with the imports and in alternating order, so that neither finds the
    // office's memory and caches in a better state than the other.
    QList<double> warmHtml, warmImages, rawInOffice;
    const QString rawPage = work.filePath("raw.html");
    // The same document is converted in the running office with the "HTML (StarWriter)" filter and
    // nothing of cWord around it.
    const auto raw = [&] {
        engine.request({{"op", "convert"},
                        {"path", document},
                        {"out", rawPage},
                        {"filter", "HTML (StarWriter)"}});
    };
    // Even runs import first and odd runs convert first, so each side goes first equally often.
    for (int i = 0; i < runs; ++i) {
        if (i % 2 == 0) {
            warmHtml << Seconds(importHtml);
            rawInOffice << Seconds(raw);
        } else {
            rawInOffice << Seconds(raw);
            warmHtml << Seconds(importHtml);
        }
    }
    for (int i = 0; i < runs; ++i)
        warmImages << Seconds(importImages);
    // The office is stopped before the command-line runs, so they do not compete with it for
    // memory or processor.
    engine.stop();

    const QString profile = work.filePath("cli-profile");
    const QString out = work.filePath("cli-out");
    CommandLine(profile, tiny, out); // creates the profile, not counted
    QList<double> cliBig, cliTiny;
    // Big and tiny conversions alternate, so both see the same state of the machine.
    for (int i = 0; i < runs; ++i) {
        cliBig << CommandLine(profile, document, out);
        cliTiny << CommandLine(profile, tiny, out);
    }
    // Subtracting the one-page median removes start-up. For example, 9.0 s for the big document
    // minus 4.0 s for the tiny one leaves 5.0 s of conversion.
    const double rawConversion = Median(cliBig) - Median(cliTiny);

    // Page pictures are counted as occurrences of "<img " in the Word2Images output.
    std::printf("document: %d pages, %lld KB, %d page pictures, HTML %lld KB\n", pages,
                QFileInfo(document).size() / 1024, int(images.count("<img ")),
                qint64(html.size()) / 1024);
    // The results are printed as a Markdown table.
    std::printf("| case | seconds |\n|---|---|\n");
    std::printf("| Word2HTML cold (office start included) | %.2f |\n", coldHtml);
    std::printf("| Word2HTML warm (median of %d) | %.3f |\n", runs, Median(warmHtml));
    std::printf("| Word2Images cold, PNG | %.2f |\n", coldImages);
    std::printf("| Word2Images warm, PNG (median of %d) | %.2f |\n", runs, Median(warmImages));
    std::printf("| soffice --convert-to html, this document | %.2f |\n", Median(cliBig));
    std::printf("| soffice --convert-to html, one-page document (start-up) | %.2f |\n",
                Median(cliTiny));
    std::printf("| raw conversion (difference) | %.2f |\n", rawConversion);
    std::printf("| load, HTML export and close in the running office (median of %d) | %.3f |\n",
                runs, Median(rawInOffice));
    // Three ratios: the warm import against the command line's conversion alone, the warm import
    // against the office's own load and export, and the whole command line against the warm
    // import.
    std::printf("warm HTML import / raw conversion: %.2f (/ load and export in the office: %.2f); "
                "command line / warm HTML import: %.1f\n",
                Median(warmHtml) / rawConversion, Median(warmHtml) / Median(rawInOffice),
                Median(cliBig) / Median(warmHtml));
    return 0;
}
