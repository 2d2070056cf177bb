#include "tests/conversion/CleanResult.h"
#include "tests/fuzz/CleanFuzzInput.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <functional>
#include <gtest/gtest.h>

// No clean-up step leaves half an attribute behind: a value without its name
// (`<p "MsoNormal">`), a name cut out of a longer one (`-US` of `lang=EN-US`) or a quote
// that is never closed. Every page of the test corpus goes through both clean-ups, as
// Word writes it and as a browser writes it back (every value quoted, with either quote).
namespace {

bool IsBlank(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f';
}

bool StartsName(QChar c) {
    return c.isLetter() || c == u'_' || c == u':';
}

// Walks every start tag's attributes. `attribute` gets the name and the value as written
// (quotes included, empty when there is none); a broken piece comes with an empty name.
void ForEachAttribute(const QString& html,
                      const std::function<void(qsizetype tagAt, QStringView name, QStringView value,
                                               qsizetype end)>& attribute) {
    const qsizetype size = html.size();
    for (qsizetype at = html.indexOf(u'<'); at >= 0 && at + 1 < size;
         at = html.indexOf(u'<', at + 1)) {
        if (!html[at + 1].isLetter())
            continue;
        const qsizetype tagAt = at;
        qsizetype i = at + 1;
        while (i < size && !IsBlank(html[i]) && html[i] != u'>' && html[i] != u'/')
            ++i;
        while (i < size && html[i] != u'>' && html[i] != u'<') {
            if (IsBlank(html[i]) || html[i] == u'/') {
                ++i;
                continue;
            }
            const qsizetype nameAt = i;
            if (html[i] == u'"' || html[i] == u'\'' || html[i] == u'=') {
                // A value (or "=") where a name belongs.
                const QChar quote = html[i];
                qsizetype close = quote == u'=' ? -1 : html.indexOf(quote, i + 1);
                if (close < 0)
                    for (close = i + 1;
                         close < size && !IsBlank(html[close]) && html[close] != u'>';)
                        ++close;
                else
                    ++close;
                attribute(tagAt, {}, QStringView(html).mid(nameAt, close - nameAt), close);
                i = close;
                continue;
            }
            while (i < size && !IsBlank(html[i]) && html[i] != u'>' && html[i] != u'=' &&
                   html[i] != u'/')
                ++i;
            const QStringView name = QStringView(html).mid(nameAt, i - nameAt);
            qsizetype valueAt = i;
            qsizetype valueEnd = i;
            if (i < size && html[i] == u'=') {
                valueAt = ++i;
                if (i < size && (html[i] == u'"' || html[i] == u'\'')) {
                    const qsizetype close = html.indexOf(html[i], i + 1);
                    valueEnd = close < 0 ? size : close + 1;
                } else {
                    valueEnd = i;
                    while (valueEnd < size && !IsBlank(html[valueEnd]) && html[valueEnd] != u'>')
                        ++valueEnd;
                }
                i = valueEnd;
            }
            attribute(tagAt, StartsName(name[0]) ? name : QStringView(),
                      QStringView(html).mid(StartsName(name[0]) ? valueAt : nameAt,
                                            valueEnd - (StartsName(name[0]) ? valueAt : nameAt)),
                      valueEnd);
        }
        at = i - 1;
    }
}

// The broken pieces of a text, counted by what they read.
QMap<QString, int> BrokenPieces(const QString& html) {
    QMap<QString, int> pieces;
    ForEachAttribute(html, [&](qsizetype, QStringView name, QStringView value, qsizetype) {
        const bool unclosedQuote = !value.isEmpty() && (value[0] == u'"' || value[0] == u'\'') &&
                                   (value.size() < 2 || value.back() != value[0]);
        if (name.isEmpty() || unclosedQuote)
            ++pieces[value.toString()];
    });
    return pieces;
}

// A tag that another "<" interrupts: deleting what comes between joins it to the text
// after it, whatever the attribute steps do, so such a page says nothing about them.
bool HasUnclosedTag(const QString& html) {
    bool unclosed = false;
    for (qsizetype at = html.indexOf(u'<'); at >= 0 && !unclosed; at = html.indexOf(u'<', at + 1)) {
        const qsizetype close = html.indexOf(u'>', at + 1);
        const qsizetype next = html.indexOf(u'<', at + 1);
        unclosed = close < 0 || (next >= 0 && next < close);
    }
    return unclosed;
}

// The same page with every unquoted value quoted, as a browser serialises it.
QString Requoted(const QString& html, QChar quote) {
    QString out;
    qsizetype copied = 0;
    ForEachAttribute(html, [&](qsizetype, QStringView name, QStringView value, qsizetype end) {
        if (name.isEmpty() || value.isEmpty() || value[0] == u'"' || value[0] == u'\'' ||
            value.contains(quote))
            return;
        const qsizetype valueAt = end - value.size();
        out += QStringView(html).mid(copied, valueAt - copied);
        out += quote + value.toString() + quote;
        copied = end;
    });
    out += QStringView(html).mid(copied);
    return out;
}

struct Page {
    std::string name;
    QString html;
};

std::vector<Page> CorpusPages() {
    std::vector<Page> pages;
    const QDir fixtures(QStringLiteral(TESSARY_SOURCE_DIR "/tests/conversion/fixtures"));
    for (const QString& name : fixtures.entryList({QStringLiteral("*.html")}, QDir::Files)) {
        QFile file(fixtures.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        pages.push_back({name.toStdString(), QString::fromUtf8(file.readAll())});
    }
    const QDir corpus(QStringLiteral(TESSARY_SOURCE_DIR "/tests/fuzz/corpus"));
    for (const QString& name : corpus.entryList(QDir::Files)) {
        QFile file(corpus.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        pages.push_back({"fuzz/" + name.toStdString(), CleanFuzzInput::From(file.readAll()).html});
    }
    return pages;
}

TEST(AttributeIntegrity, TheCheckSeesWhatOnceWentWrong) {
    EXPECT_EQ(BrokenPieces(u"<p \"MsoNormal\" -US x=1 y='2'>a</p><b c=\"d>"_s),
              (QMap<QString, int>{{u"\"MsoNormal\""_s, 1}, {u"-US"_s, 1}, {u"\"d>"_s, 1}}));
    EXPECT_EQ(Requoted(u"<p class=MsoNormal lang=EN-US style='a'>x=y</p>"_s, u'"'),
              u"<p class=\"MsoNormal\" lang=\"EN-US\" style='a'>x=y</p>"_s);
}

TEST(AttributeIntegrity, NoCleanUpLeavesPartOfAnAttribute) {
    const std::vector<Page> pages = CorpusPages();
    ASSERT_GE(pages.size(), 50u);
    int results = 0;
    int checkedPages = 0;
    for (const Page& page : pages) {
        if (HasUnclosedTag(page.html))
            continue;
        ++checkedPages;
        for (const QString& html :
             {page.html, Requoted(page.html, u'"'), Requoted(page.html, u'\'')}) {
            const QMap<QString, int> before = BrokenPieces(html);
            for (const QString& flag : {u"paste"_s, u"import"_s}) {
                for (const QString& options :
                     {QString(), u"optimizemode:1;opt1vml:1;opt1space:1;opt1eq:1;opt1margin:1"_s,
                      u"opt2image:1;opt2table:1;opt2eq:1"_s}) {
                    for (const CleanResult& result :
                         {CleanWord(html, options, flag),
                          CleanExcel(html, options, kFixedTimestamp, flag)}) {
                        ++results;
                        const QMap<QString, int> after = BrokenPieces(result.body);
                        for (auto it = after.begin(); it != after.end(); ++it)
                            EXPECT_LE(it.value(), before.value(it.key()))
                                << page.name << " options \"" << options.toStdString() << "\" left "
                                << it.key().toStdString();
                    }
                }
            }
        }
    }
    EXPECT_GE(checkedPages, 20);
    EXPECT_GT(results, 500);
}

} // namespace
