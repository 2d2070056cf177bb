#include "conversion/OfficeSuiteHtml.h"

#include "common/Numbers.h"
#include "common/TextHelpers.h"
#include "conversion/OfficeSuiteBody.h"
#include "conversion/OfficeSuiteTags.h"

#include <QList>
#include <QStringList>
#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Where the head ends: "</head>", else the body's start, else nowhere.
qsizetype HeadEnd(const QString& html) {
    const qsizetype head = html.indexOf(u"</head"_s, 0, Qt::CaseInsensitive);
    return head >= 0 ? head : html.indexOf(u"<body"_s, 0, Qt::CaseInsensitive);
}

// A length in points as Word writes it ("595.3pt"), from inches, centimetres or
// millimetres; anything else stays as it is.
QString Points(QStringView length) {
    const QString text = length.trimmed().toString().toLower();
    for (const auto& [unit, factor] : {std::pair{u"in"_s, 72.0}, std::pair{u"cm"_s, 28.35},
                                       std::pair{u"mm"_s, 2.835}, std::pair{u"pt"_s, 1.0}}) {
        if (!text.endsWith(unit))
            continue;
        bool ok = false;
        const double value = text.first(text.size() - unit.size()).toDouble(&ok);
        if (ok)
            return FormatNumber(std::round(value * factor * 10) / 10) + u"pt"_s;
    }
    return text;
}

// "@page { size: 8.27in 11.69in; margin: 0.79in }" as Word writes its page rule, named,
// in points and with the four margins, so the page frame finds the paper and margins.
QString WordPageRule(QStringView declarations) {
    QString size;
    QStringList margins(4); // top right bottom left
    for (QStringView declaration : declarations.split(u';')) {
        const qsizetype colon = declaration.indexOf(u':');
        if (colon < 0)
            continue;
        const QString property = declaration.first(colon).trimmed().toString().toLower();
        const QStringView value = declaration.sliced(colon + 1).trimmed();
        if (property == u"size") {
            const QList<QStringView> pieces = value.split(u' ', Qt::SkipEmptyParts);
            if (pieces.size() == 2)
                size = Points(pieces[0]) + u' ' + Points(pieces[1]);
        } else if (property == u"margin") {
            const QList<QStringView> pieces = value.split(u' ', Qt::SkipEmptyParts);
            if (pieces.isEmpty() || pieces.size() > 4)
                continue;
            // CSS: one value for all sides, two for vertical and horizontal, three for top,
            // horizontal and bottom.
            static const int sides[4][4] = {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 1, 2, 1}, {0, 1, 2, 3}};
            for (int side = 0; side < 4; ++side)
                margins[side] = Points(pieces[sides[pieces.size() - 1][side]]);
        } else {
            const QStringList names = {u"margin-top"_s, u"margin-right"_s, u"margin-bottom"_s,
                                       u"margin-left"_s};
            if (const qsizetype side = names.indexOf(property); side >= 0)
                margins[side] = Points(value);
        }
    }
    QString rule = u"@page Section1\n\t{"_s;
    if (!size.isEmpty())
        rule += u"size:"_s + size + u";"_s;
    if (!margins.contains(QString()))
        rule += u"margin:"_s + margins.join(u' ') + u";"_s;
    return rule + u"}"_s;
}

// The office suite's own properties ("so-language") leave the rules, in one pass: each
// is looked for from where the previous one ended.
void DeleteSuiteProperties(QString& css) {
    QString out;
    out.reserve(css.size());
    qsizetype from = 0;
    qsizetype at;
    while ((at = IndexOfFolded(css, from, "so-")) >= 0) {
        out.append(QStringView(css).sliced(from, at - from));
        const QChar before = out.isEmpty() ? u'{' : out.back();
        if (before != u'{' && before != u';' && !before.isSpace()) {
            out.append(QStringView(css).sliced(at, 3));
            from = at + 3;
            continue;
        }
        qsizetype end = at;
        while (end < css.size() && css[end] != u';' && css[end] != u'}')
            ++end;
        if (end < css.size() && css[end] == u';')
            ++end;
        from = end;
    }
    out.append(QStringView(css).sliced(from));
    css = std::move(out);
}

// Selectors follow the class names the body had to change.
void RenameClasses(QString& css, const QHash<QString, QString>& renamed) {
    for (auto it = renamed.cbegin(); it != renamed.cend(); ++it) {
        const QString selector = u'.' + it.key();
        for (qsizetype at = css.indexOf(selector); at >= 0; at = css.indexOf(selector, at + 1)) {
            const qsizetype end = at + selector.size();
            if (end < css.size() &&
                (css[end].isLetterOrNumber() || css[end] == u'-' || css[end] == u'_'))
                continue;
            css.replace(at + 1, it.key().size(), it.value());
        }
    }
}

bool IsClassNameChar(QChar c) {
    return c.isLetterOrNumber() || c == u'-' || c == u'_';
}

// True when `selector` names the class `name` (".cjk" but not ".cjk2").
// True when a class of `selector` ends in `suffix` (".cjk", "-cjk", but not "-cjk2").
bool HasClassEnding(QStringView selector, QStringView suffix) {
    for (qsizetype at = selector.indexOf(suffix); at >= 0; at = selector.indexOf(suffix, at + 1)) {
        const qsizetype end = at + suffix.size();
        if (end >= selector.size() || !IsClassNameChar(selector[end]))
            return true;
    }
    return false;
}

// Deletes every `suffix` that ends a class name of the selector.
void DeleteClassEnding(QString& selector, QStringView suffix) {
    QString out;
    qsizetype from = 0;
    qsizetype at;
    while ((at = selector.indexOf(suffix, from)) >= 0) {
        out.append(QStringView(selector).sliced(from, at - from));
        if (at + suffix.size() < selector.size() && IsClassNameChar(selector[at + suffix.size()])) {
            out.append(selector[at]);
            from = at + 1;
        } else {
            from = at + suffix.size();
        }
    }
    if (from == 0)
        return;
    out.append(QStringView(selector).sliced(from));
    selector = std::move(out);
}

// The body lost the classes and class suffixes that pick the suite's font per script: the
// western rules apply without them, the others go.
QString KeepWesternRules(const QString& css) {
    QString out;
    out.reserve(css.size());
    qsizetype at = 0;
    while (true) {
        const qsizetype open = css.indexOf(u'{', at);
        const qsizetype close = open < 0 ? -1 : css.indexOf(u'}', open);
        if (close < 0)
            break;
        QString selector = css.sliced(at, open - at);
        const bool atRule = selector.contains(u'@');
        // Blocks inside blocks (@media) are left as they are, with everything after them.
        if (atRule && !selector.contains(u"@page"_s, Qt::CaseInsensitive) &&
            !selector.contains(u"@font-face"_s, Qt::CaseInsensitive))
            break;
        if (atRule) {
            out += css.sliced(at, close + 1 - at);
        } else if (!HasClassEnding(selector, u".cjk") && !HasClassEnding(selector, u".ctl") &&
                   !HasClassEnding(selector, u"-cjk") && !HasClassEnding(selector, u"-ctl")) {
            DeleteClassEnding(selector, u".western");
            DeleteClassEnding(selector, u"-western");
            out += selector;
            out += css.sliced(open, close + 1 - open);
        }
        at = close + 1;
    }
    out += css.sliced(at);
    return out;
}

QString CleanStyleSheet(QString css, const OfficeSuiteBody& body) {
    DeleteSuiteProperties(css);
    css = KeepWesternRules(css);
    RenameClasses(css, body.renamedClasses);
    const qsizetype page = css.indexOf(u"@page"_s, 0, Qt::CaseInsensitive);
    if (page >= 0) {
        const qsizetype open = css.indexOf(u'{', page);
        const qsizetype close = open < 0 ? -1 : css.indexOf(u'}', open);
        if (close > open)
            css.replace(page, close + 1 - page,
                        WordPageRule(QStringView(css).sliced(open + 1, close - open - 1)));
    }
    if (body.cellsAlignedToBottom)
        css += u"\n\ttd { vertical-align:bottom; }\n"_s;
    return css;
}

// Every <style type="text/css"> of the head becomes a plain <style>, as Word writes it,
// with its rules cleaned.
QString CleanHead(QStringView head, const OfficeSuiteBody& body) {
    QString out;
    out.reserve(head.size() + 64);
    qsizetype at = 0;
    while (true) {
        const qsizetype open = head.indexOf(u"<style"_s, at, Qt::CaseInsensitive);
        const qsizetype openEnd = open < 0 ? -1 : head.indexOf(u'>', open);
        const qsizetype close =
            openEnd < 0 ? -1 : head.indexOf(u"</style"_s, openEnd, Qt::CaseInsensitive);
        if (close < 0)
            break;
        out += head.sliced(at, open - at);
        out += u"<style>"_s;
        out += CleanStyleSheet(head.sliced(openEnd + 1, close - openEnd - 1).toString(), body);
        at = close;
    }
    out += head.sliced(at);
    return out;
}

} // namespace

bool IsOfficeSuiteHtml(const QString& html) {
    const qsizetype end = HeadEnd(html);
    const QStringView head = QStringView(html).first(end < 0 ? html.size() : end);
    for (qsizetype at = head.indexOf(u"<meta"_s, 0, Qt::CaseInsensitive); at >= 0;
         at = head.indexOf(u"<meta"_s, at + 5, Qt::CaseInsensitive)) {
        const qsizetype tagEnd = head.indexOf(u'>', at);
        const QStringView tag = head.sliced(at, (tagEnd < 0 ? head.size() : tagEnd) - at);
        if (tag.contains(u"generator"_s, Qt::CaseInsensitive) &&
            (tag.contains(u"LibreOffice"_s, Qt::CaseInsensitive) ||
             tag.contains(u"OpenOffice"_s, Qt::CaseInsensitive)))
            return true;
    }
    return false;
}

QString BringOfficeSuiteHtmlToOfficeShape(const QString& html, OfficeSuiteSource source) {
    const qsizetype end = HeadEnd(html);
    const qsizetype bodyStart = end < 0 ? 0 : end;
    // The body is written after room for the head, which is cleaned once the body has
    // said which classes it renamed; the head rarely grows by more than a rule or two.
    const qsizetype room = bodyStart + 256;
    OfficeSuiteBody body =
        RewriteOfficeSuiteBody(QStringView(html).sliced(bodyStart), source, room);
    const QString head = CleanHead(QStringView(html).first(bodyStart), body);
    QString page = std::move(body.text);
    if (head.size() > room)
        return page.replace(0, room, head);
    page.remove(0, room - head.size()); // cheap: the string's start moves
    std::copy(head.cbegin(), head.cend(), page.begin());
    return page;
}
