#include "common/TextHelpers.h"
#include "platform/OfficeEngine.h"
#include "tests/conversion/CleanResult.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <cstdio>
#include <gtest/gtest.h>

// Each Word and Excel page of the corpus once as Word or Excel wrote it and once as the
// office suite writes the same document (the office engine saves the page as a document
// and exports that as a web page, as an import does; its clipboard writes the same
// dialect). Cleaned in each mode, the suite's form must keep the structure of Word's and,
// over the corpus, carry no more attributes per element.
namespace {

struct Document {
    QString name;
    QString html; // Word's or Excel's form
    bool sheet = false;
    QString doFlag;
};

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The page without the clipboard's header lines, as the office engine reads a file.
QString Page(const QString& html) {
    const qsizetype start = html.indexOf(u"<html"_s, 0, Qt::CaseInsensitive);
    return start < 0 ? html : html.sliced(start);
}

// The fixtures, and the kept fuzz inputs that are whole Word or Excel pages (a selector
// byte, the option line, the page).
std::vector<Document> Corpus() {
    std::vector<Document> corpus;
    const QString root = QStringLiteral(TESSARY_SOURCE_DIR "/tests/");
    for (const QString& name : QDir(root + u"conversion/fixtures"_s).entryList({u"*.html"_s})) {
        const QString html = DecodeUtf8(ReadFile(root + u"conversion/fixtures/"_s + name));
        corpus.push_back({name, html, name.startsWith(u"excel"_s),
                          name.contains(u"import"_s) ? u"import"_s : u"paste"_s});
    }
    const QDir fuzz(root + u"fuzz/corpus"_s);
    for (const QString& name : fuzz.entryList(QDir::Files)) {
        const QByteArray input = ReadFile(fuzz.filePath(name));
        const qsizetype line = input.indexOf('\n');
        if (input.isEmpty() || line < 0)
            continue;
        const QString html = DecodeUtf8(input.sliced(line + 1));
        if (!html.contains(u"<html"_s, Qt::CaseInsensitive) ||
            !html.contains(u"</head>"_s, Qt::CaseInsensitive) ||
            !html.contains(u"<body"_s, Qt::CaseInsensitive))
            continue;
        const int selector = uchar(input[0]);
        corpus.push_back({u"fuzz/"_s + name.left(8), html, (selector & 1) != 0,
                          (selector & 2) ? u"import"_s : u"paste"_s});
    }
    return corpus;
}

// The same document as the office suite writes it: Word's page saved as a document by
// the office engine, then exported as a web page.
QString OfficeSuiteForm(const Document& document, const ScratchFolder& dir, int index) {
    const QString base = dir.file(QString::number(index));
    QFile page(base + u".html"_s);
    EXPECT_TRUE(page.open(QIODevice::WriteOnly));
    page.write(Page(document.html).toUtf8());
    page.close();
    const QString saved = base + (document.sheet ? u".xlsx"_s : u".docx"_s);
    OfficeEngine::instance().request(
        {{"op", "convert"},
         {"path", base + u".html"_s},
         {"out", saved},
         {"infilter", document.sheet ? u"HTML (StarCalc)"_s : QString()},
         {"filter", document.sheet ? u"Calc MS Excel 2007 XML"_s : u"MS Word 2007 XML"_s}});
    const QString exported = base + u"-suite.html"_s;
    OfficeEngine::instance().request(
        {{"op", "convert"},
         {"path", saved},
         {"out", exported},
         {"filter", document.sheet ? u"HTML (StarCalc)"_s : u"HTML (StarWriter)"_s}});
    return DecodeUtf8(ReadFile(exported));
}

// What the editor's text keeps: start tags by kind.
const std::pair<const char*, const char*> kKinds[] = {
    {"headings", "h[1-6]"},      {"bold", "b|strong"}, {"italic", "i|em"}, {"underline", "u"},
    {"lists", "ol|ul|li"},       {"tables", "table"},  {"rows", "tr"},     {"pictures", "img"},
    {"links", "a\\s[^>]*?href"}, {"sub", "sub"},       {"sup", "sup"},
};

struct Figures {
    std::vector<int> structure;
    int elements = 0;
    int attributes = 0;
};

// QString::count() counts overlapping matches too.
int Matches(const QRegularExpression& pattern, const QString& text) {
    int count = 0;
    for (auto it = pattern.globalMatch(text); it.hasNext(); it.next())
        ++count;
    return count;
}

Figures Measure(const QString& body) {
    Figures figures;
    for (const auto& [kind, pattern] : kKinds) {
        const QRegularExpression tag(u"<(?:"_s + QLatin1String(pattern) + u")[\\s>]"_s,
                                     QRegularExpression::CaseInsensitiveOption);
        figures.structure.push_back(Matches(tag, body));
    }
    static const QRegularExpression startTag(
        uR"(<[a-zA-Z][\w:]*((?:\s+[^\s=>]+(?:\s*=\s*(?:"[^"]*"|'[^']*'|[^\s>]+))?)*)\s*/?>)"_s);
    static const QRegularExpression attribute(
        uR"(\s+[^\s=>/]+(?:\s*=\s*(?:"[^"]*"|'[^']*'|[^\s>]+))?)"_s);
    for (const auto& match : startTag.globalMatch(body)) {
        ++figures.elements;
        figures.attributes += Matches(attribute, match.captured(1));
    }
    return figures;
}

struct Mode {
    const char* name;
    QString word;
    QString excel;
};

const Mode kModes[] = {
    {"mode 1", u"optimizemode:1;opt1vml:1;opt1absolute:1;opt1space:1;opt1eq:1;opt1margin:1"_s,
     u"optimizemode:1;opt1vml:1;opt1space:1;opt1table:1;opt1overflow:1"_s},
    {"mode 1 plain", u"optimizemode:1"_s, u"optimizemode:1"_s},
    {"mode 2", QString(), QString()},
};

CleanResult Clean(const Document& document, const QString& html, const Mode& mode) {
    return document.sheet ? CleanExcel(html, mode.excel, kFixedTimestamp, document.doFlag)
                          : CleanWord(html, mode.word, document.doFlag);
}

TEST(OfficeSuiteParity, TheSuitesFormKeepsWordsStructureWithNoMoreAttributes) {
    const ScratchFolder dir;
    const std::vector<Document> corpus = Corpus();
    ASSERT_GE(corpus.size(), 4u);
    std::vector<QString> suiteForms;
    for (const Document& document : corpus) {
        suiteForms.push_back(OfficeSuiteForm(document, dir, int(suiteForms.size())));
        ASSERT_TRUE(suiteForms.back().contains(u"<meta name=\"generator\""_s))
            << document.name.toStdString();
    }
    std::printf("%-16s %-13s %5s  %s\n", "document", "mode", "kept",
                "attributes per element "
                "(Word's form / suite's)");
    for (const Mode& mode : kModes) {
        int kept = 0;
        Figures wordTotal, suiteTotal;
        for (size_t i = 0; i < corpus.size(); ++i) {
            const Document& document = corpus[i];
            SCOPED_TRACE(document.name.toStdString() + " / " + mode.name);
            const CleanResult word = Clean(document, document.html, mode);
            const CleanResult suite = Clean(document, suiteForms[i], mode);
            EXPECT_EQ(suite.error, QString());
            const Figures w = Measure(word.body);
            const Figures s = Measure(suite.body);
            // What the engine's own conversion of the page lost (a picture it could not
            // load) is not asked of the clean-up.
            const Figures before = Measure(suiteForms[i]);
            QStringList lost;
            for (size_t k = 0; k < std::size(kKinds); ++k) {
                if (s.structure[k] < std::min(w.structure[k], before.structure[k]))
                    lost << u"%1 %2/%3"_s.arg(QLatin1String(kKinds[k].first))
                                .arg(w.structure[k])
                                .arg(s.structure[k]);
            }
            EXPECT_TRUE(lost.isEmpty()) << lost.join(u", "_s).toStdString() << "\n"
                                        << suite.body.toStdString();
            kept += lost.isEmpty();
            wordTotal.elements += w.elements;
            wordTotal.attributes += w.attributes;
            suiteTotal.elements += s.elements;
            suiteTotal.attributes += s.attributes;
            std::printf("%-16s %-13s %5s  %.2f / %.2f\n", qPrintable(document.name), mode.name,
                        lost.isEmpty() ? "yes" : "no",
                        double(w.attributes) / std::max(w.elements, 1),
                        double(s.attributes) / std::max(s.elements, 1));
        }
        std::printf("%-16s %-13s %2d/%-2zu  %.2f / %.2f\n", "all", mode.name, kept, corpus.size(),
                    double(wordTotal.attributes) / std::max(wordTotal.elements, 1),
                    double(suiteTotal.attributes) / std::max(suiteTotal.elements, 1));
        // Over the corpus, as fractions: no more attributes per element than Word's.
        EXPECT_LE(qint64(suiteTotal.attributes) * std::max(wordTotal.elements, 1),
                  qint64(wordTotal.attributes) * std::max(suiteTotal.elements, 1))
            << mode.name;
    }
}

} // namespace
