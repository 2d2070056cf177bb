// Times every pattern of the Word and Excel clean-ups on hostile inputs of 1 and 10 MB:
// its own opener repeated without its closer, and the other shapes that make a
// backtracking search rescan the rest of the text (openers nested, long runs of what a
// lazy or greedy part consumes, near misses). Then the whole pipelines on such texts.
// The patterns are the ones the pipelines really run (recorded while cleaning the test
// fixtures), so a pattern added later is measured too.
//
// usage: bench_clean_adversarial [--reach N] [--only TEXT] [--sizes S,L] [patterns|pipelines]...
//   (default: both) --reach N: how far the faster engine may look before RE2 takes a
//   search (0: RE2 alone); --only TEXT: only the patterns that contain TEXT; --sizes S,L:
//   compare S and L megabytes instead of 1 and 10 (texts of 1 MB stay in the processor's
//   cache, texts of 10 MB do not, which alone can push a linear pattern's ratio past 12)
// prints one line per pattern (its slowest shape) or per pipeline case, each time the best
// of three runs:
//   seconds at 1 MB, seconds at 10 MB, their ratio
#include "common/LargeBuffers.h"
#include "common/RegExp.h"
#include "common/RegexOps.h"
#include "common/TextHelpers.h"
#include "conversion/cExcel.h"
#include "conversion/cWord.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

constexpr qsizetype OneMegabyte = 1 << 20;
// The two sizes compared, in megabytes (--sizes): 1 and 10 unless asked otherwise.
qsizetype g_small = 1;
qsizetype g_large = 10;

QString Fixture(const char* name) {
    QFile file(QStringLiteral(TESSARY_SOURCE_DIR "/tests/conversion/fixtures/") +
               QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        std::fprintf(stderr, "bench_clean_adversarial: cannot read %s\n", name);
    return DecodeUtf8(file.readAll());
}

QList<RegExpUseRecorder::Use> PipelinePatterns() {
    RegExpUseRecorder recorder;
    const QString options[] = {
        QString(),
        QStringLiteral("optimizemode:1;opt1vml:1;opt1absolute:1;opt1space:1;opt1eq:1;"
                       "opt1margin:1;opt1table:1;opt1overflow:1;pagewidth:1"),
        QStringLiteral("optimizemode:1"),
        QStringLiteral("opt2image:1;opt2table:1;opt2eq:1;opt2indent:1;opt2ptobr:1;opt2space:1"),
    };
    for (const char* name : {"word-paste.html", "word-import.html", "excel-sheet.html"}) {
        const QString html = Fixture(name);
        for (const QString& option : options) {
            for (const QString& flag : {QStringLiteral("paste"), QStringLiteral("import")}) {
                QString error, style, body;
                cWord(error).OptimizeHTML(flag, html, option, style, body);
                cExcel(error).OptimizeHTML(flag, html, option, style, body);
            }
        }
    }
    return recorder.uses();
}

// The literal text a pattern starts with ("<span" for "<span[^>]*?></span>"), groups
// opened on the way skipped.
QString Opener(const QString& pattern) {
    QString opener;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c == u'(') {
            if (pattern.mid(i, 3) == u"(?:")
                i += 2;
            continue;
        }
        if (c == u'\\' && i + 1 < pattern.size() && !pattern[i + 1].isLetterOrNumber()) {
            opener += pattern[++i];
            continue;
        }
        if (QStringLiteral("\\[].*+?{}|)^$").contains(c)) {
            // A quantifier applies to the last character alone.
            if (QStringLiteral("*+?{").contains(c))
                opener.chop(1);
            break;
        }
        opener += c;
    }
    return opener;
}

QString Repeated(const QString& unit, qsizetype size) {
    QString text = unit.repeated(size / qMax<qsizetype>(1, unit.size()) + 1);
    text.truncate(size);
    return text;
}

// The hostile shapes for one pattern: its opener alone, with a blank, with a word, with
// an attribute, opened again and again, and shapes that hurt many patterns at once.
QList<std::pair<QString, QString>> Shapes(const QString& pattern) {
    const QString opener = Opener(pattern);
    QList<std::pair<QString, QString>> shapes;
    if (!opener.isEmpty()) {
        shapes.append({QStringLiteral("opener"), opener});
        shapes.append({QStringLiteral("opener+blank"), opener + u' '});
        shapes.append({QStringLiteral("opener+x"), opener + QStringLiteral("x")});
        shapes.append({QStringLiteral("opener+attr"), opener + QStringLiteral(" a=b ")});
        shapes.append({QStringLiteral("opener+>"), opener + QStringLiteral(">x")});
        // Runs of openers that close only after hundreds of characters: every attempt in a
        // run reads to its end and fails there, the worst case for an engine that lets an
        // attempt look a bounded distance ahead.
        for (const qsizetype run : {120, 480, 1900}) {
            shapes.append({QStringLiteral("runs-%1").arg(run),
                           Repeated(opener + u' ', run) + QStringLiteral(">x")});
        }
    }
    const char* const common[][2] = {
        {"<", "<"},
        {"<x", "<x "},
        {"<!--x>", "<!--x>"},
        {"<span", "<span "},
        {"<p", "<p "},
        {"{", "{"},
        {"{mso", "{mso-a:b;"},
        {"style", "<a style='mso-a:b;"},
        {"blanks", " "},
        {"blank-pairs", "  x"},
        {"crlf", "\r\n"},
        {"@", "@x "},
        {"vml", "<![if !vml]>"},
        {"st1", "<st1:x>"},
        {"tr-td", "<tr x><td>"},
    };
    for (const auto& shape : common)
        shapes.append({QLatin1String(shape[0]), QString::fromUtf8(shape[1])});
    return shapes;
}

QString SizeHeading(qsizetype megabytes) {
    return QStringLiteral("%1MB s").arg(megabytes);
}

double Seconds(const std::function<void()>& work) {
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e9;
}

// The best of three: single runs of a few hundredths of a second swing by half with what
// else the machine does, which would make the 10 MB / 1 MB ratio say more about the
// moment than about the pattern.
double BestSeconds(const std::function<void()>& work) {
    double best = Seconds(work);
    for (int run = 1; run < 3; ++run)
        best = std::min(best, Seconds(work));
    return best;
}

void Patterns(const QString& only) {
    std::printf("%-8s %-8s %-6s %-13s %s\n", qPrintable(SizeHeading(g_small)),
                qPrintable(SizeHeading(g_large)), "ratio", "worst shape", "pattern");
    for (const RegExpUseRecorder::Use& use : PipelinePatterns()) {
        if (!use.pattern.contains(only))
            continue;
        // The slowest shape at 1 MB, found with one run each, then timed at both sizes
        // with the best of three.
        double worstOne = -1;
        QString worstShape, worstUnit;
        for (const auto& [name, unit] : Shapes(use.pattern)) {
            const QString one = Repeated(unit, g_small * OneMegabyte);
            const double oneSeconds =
                Seconds([&] { RegexReplace(one, use.pattern, QStringLiteral("$1")); });
            if (oneSeconds < worstOne)
                continue;
            worstOne = oneSeconds;
            worstShape = name;
            worstUnit = unit;
        }
        const QString one = Repeated(worstUnit, g_small * OneMegabyte);
        const QString ten = Repeated(worstUnit, g_large * OneMegabyte);
        worstOne = BestSeconds([&] { RegexReplace(one, use.pattern, QStringLiteral("$1")); });
        const double worstTen =
            BestSeconds([&] { RegexReplace(ten, use.pattern, QStringLiteral("$1")); });
        std::printf("%-8.3f %-8.3f %-6.1f %-13s %s\n", worstOne, worstTen,
                    worstOne > 0 ? worstTen / worstOne : 0.0, qPrintable(worstShape),
                    qPrintable(use.pattern));
        std::fflush(stdout);
    }
}

void Pipelines() {
    const QString options[][2] = {
        {QStringLiteral("mode1"),
         QStringLiteral("optimizemode:1;opt1vml:1;opt1absolute:1;opt1space:1;opt1eq:1;"
                        "opt1margin:1;opt1table:1;opt1overflow:1;pagewidth:1")},
        {QStringLiteral("mode2"), QString()},
        {QStringLiteral("mode2-all"),
         QStringLiteral("opt2image:1;opt2table:1;opt2eq:1;opt2indent:1;opt2ptobr:1;opt2space:1")},
    };
    const char* const shapes[][2] = {
        {"<!--x>", "<!--x>"},
        {"<span ", "<span "},
        {"blank pairs", "<p a  b  c  d  e  f  g  h  i  j  "},
        {"mso in style", "<p style='mso-a:b;c:d;"},
        {"st1", "<st1:x>"},
        {"nested spans", "<span>"},
        {"mso in a rule", "mso-a:b;c:d;"},
    };
    std::printf("%-8s %-8s %-6s %-7s %-10s %s\n", qPrintable(SizeHeading(g_small)),
                qPrintable(SizeHeading(g_large)), "ratio", "cleanup", "mode", "input");
    for (const auto& shape : shapes) {
        // Blank runs and style attributes close in the middle, the other shapes never close.
        const auto input = [&](qsizetype size) {
            // Spans nested as deep as the text allows, all empty; one style rule of
            // separate runs of Office properties.
            if (QByteArray(shape[0]) == "nested spans")
                return Repeated(QStringLiteral("<span>"), size / 2) +
                       QStringLiteral("</span>").repeated(size / 2 / 6);
            if (QByteArray(shape[0]) == "mso in a rule")
                return QStringLiteral("<style>p{") + Repeated(QString::fromUtf8(shape[1]), size) +
                       QStringLiteral("}</style>x");
            QString text = Repeated(QString::fromUtf8(shape[1]), size / 2);
            if (QByteArray(shape[0]) == "blank pairs" || QByteArray(shape[0]) == "mso in style")
                text += QStringLiteral("'>x</p>") +
                        Repeated(QString::fromUtf8(shape[1]), size / 2) + QStringLiteral("'>");
            else
                text += Repeated(QString::fromUtf8(shape[1]), size / 2);
            return text;
        };
        const QString one = input(g_small * OneMegabyte);
        const QString ten = input(g_large * OneMegabyte);
        for (const char* cleanup : {"word", "excel"}) {
            for (const auto& [mode, option] : options) {
                const auto run = [&](const QString& html) {
                    QString error, style, body;
                    if (QByteArray(cleanup) == "word")
                        cWord(error).OptimizeHTML(QStringLiteral("paste"), html, option, style,
                                                  body);
                    else
                        cExcel(error).OptimizeHTML(QStringLiteral("paste"), html, option, style,
                                                   body);
                };
                const double oneSeconds = BestSeconds([&] { run(one); });
                const double tenSeconds = BestSeconds([&] { run(ten); });
                std::printf("%-8.3f %-8.3f %-6.1f %-7s %-10s %s\n", oneSeconds, tenSeconds,
                            tenSeconds / oneSeconds, cleanup, qPrintable(mode), shape[0]);
                std::fflush(stdout);
            }
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    // Memory as the host manages it: freed texts are kept for the next pass.
    KeepFreedMemoryForReuse();
    QCoreApplication app(argc, argv);
    QStringList parts = app.arguments().mid(1);
    if (!parts.contains(QStringLiteral("patterns")) && !parts.contains(QStringLiteral("pipelines")))
        parts += {QStringLiteral("patterns"), QStringLiteral("pipelines")};
    QString only;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& part = parts[i];
        if (part == u"--reach" && i + 1 < parts.size())
            RegExp::SetBacktrackingReach(parts[++i].toLongLong());
        else if (part == u"--only" && i + 1 < parts.size())
            only = parts[++i];
        else if (part == u"--sizes" && i + 1 < parts.size()) {
            const QStringList sizes = parts[++i].split(u',');
            g_small = sizes.value(0).toLongLong();
            g_large = sizes.value(1).toLongLong();
            if (g_small < 1 || g_large < 1) {
                std::fputs("bench_clean_adversarial: --sizes SMALL,LARGE in megabytes\n", stderr);
                return 2;
            }
        } else if (part == u"patterns")
            Patterns(only);
        else if (part == u"pipelines")
            Pipelines();
        else {
            std::fputs("usage: bench_clean_adversarial [--reach N] [--only TEXT] [--sizes S,L] "
                       "[patterns|pipelines]...\n",
                       stderr);
            return 2;
        }
    }
    return 0;
}
