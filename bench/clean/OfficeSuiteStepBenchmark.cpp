// Times the first step that brings the office suite's HTML to Word's or Excel's shape
// against the whole clean-up of the same page, which includes it.
//
// usage: bench_clean_suite word|excel mode1|mode2 FILE
// prints: step-seconds pipeline-seconds step-share-of-pipeline
#include "common/TextHelpers.h"
#include "conversion/OfficeSuiteHtml.h"
#include "conversion/cExcel.h"
#include "conversion/cWord.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fputs("usage: bench_clean_suite word|excel mode1|mode2 FILE\n", stderr);
        return 2;
    }
    const bool word = QByteArray(argv[1]) == "word";
    QFile file(QString::fromLocal8Bit(argv[3]));
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    const QString html = DecodeUtf8(file.readAll());
    const QString options =
        QByteArray(argv[2]) != "mode1"
            ? QString()
            : (word ? u"optimizemode:1;opt1vml:1;opt1absolute:1;opt1space:1;opt1eq:1;opt1margin:1"_s
                    : u"optimizemode:1;opt1vml:1;opt1space:1;opt1table:1;opt1overflow:1"_s);
    // The best of three runs of each, so a busy moment of the machine does not count.
    double step = 1e9, pipeline = 1e9;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer timer;
        timer.start();
        const QString shaped = BringOfficeSuiteHtmlToOfficeShape(
            html, word ? OfficeSuiteSource::Document : OfficeSuiteSource::Sheet);
        step = std::min(step, double(timer.nsecsElapsed()) / 1e9);
        QString error, style, body;
        timer.restart();
        if (word)
            cWord(error).OptimizeHTML(u"import"_s, html, options, style, body);
        else
            cExcel(error).OptimizeHTML(u"import"_s, html, options, style, body);
        pipeline = std::min(pipeline, double(timer.nsecsElapsed()) / 1e9);
        if (shaped.isEmpty() || body.isEmpty())
            return 1;
    }
    std::printf("%.3f %.3f %.1f%%\n", step, pipeline, 100 * step / pipeline);
    return 0;
}
