/*
 * Scopes each rule of a style sheet to one table: the text is cut into preludes and blocks at "{"
 * and "}", each prelude is split into selectors by SplitSelectorList, and ScopeSelector puts each
 * under "#" plus the id, while blanks around the prelude and the block itself are copied
 * unchanged.
 */
#include "conversion/StyleScope.h"

#include <QStringList>

namespace {

bool IsNameChar(QChar c) {
    // Characters from 0x80 up count as name characters, as CSS identifiers allow them, so "#t1é"
    // is not taken as starting with "#t1".
    return c.isLetterOrNumber() || c == u'-' || c == u'_' || c.unicode() >= 0x80;
}

// Splits at the commas that separate selectors, not those inside brackets or strings.
QStringList SplitSelectorList(QStringView list) {
    QStringList selectors;
    int depth = 0;
    QChar quote;
    qsizetype start = 0;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QChar c = list[i];
        if (!quote.isNull()) {
            // A backslash inside a string skips the next character, so an escaped quote does not
            // end the string; a stray ")" or "]" at depth zero is ignored.
            if (c == u'\\')
                ++i;
            else if (c == quote)
                quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'(' || c == u'[') {
            ++depth;
        } else if ((c == u')' || c == u']') && depth > 0) {
            --depth;
        } else if (c == u',' && depth == 0) {
            selectors.append(list.mid(start, i - start).toString());
            start = i + 1;
        }
    }
    selectors.append(list.mid(start).toString());
    return selectors;
}

QString ScopeSelector(const QString& selector, const QString& scope) {
    const QString trimmed = selector.trimmed();
    if (trimmed.isEmpty())
        return selector;
    // The scope must be followed by a non-name character: with scope "#t1", "#t1 td" stays as it
    // is while "#t10 td" is scoped.
    if (trimmed.startsWith(scope) &&
        (trimmed.size() == scope.size() || !IsNameChar(trimmed[scope.size()])))
        return trimmed;
    qsizetype nameEnd = 0;
    while (nameEnd < trimmed.size() && IsNameChar(trimmed[nameEnd]))
        ++nameEnd;
    const QString type = trimmed.left(nameEnd).toLower();
    const QString rest = trimmed.mid(nameEnd);
    if (type == u"html" || type == u"body")
        return scope + rest;
    if (type.isEmpty() && trimmed.startsWith(u":root", Qt::CaseInsensitive) &&
        (trimmed.size() == 5 || !IsNameChar(trimmed[5])))
        return scope + trimmed.mid(5);
    // "table.x" becomes "table#t1.x", naming the pasted table itself rather than a table inside
    // it.
    if (type == u"table")
        return trimmed.left(nameEnd) + scope + rest;
    return scope + u' ' + trimmed;
}

} // namespace

QString ScopeRulesToTable(const QString& styleText, const QString& tableId) {
    const QString scope = u'#' + tableId;
    QString out;
    out.reserve(styleText.size() + styleText.size() / 4);
    qsizetype at = 0;
    while (at < styleText.size()) {
        const qsizetype open = styleText.indexOf(u'{', at);
        if (open < 0) {
            out += QStringView(styleText).mid(at);
            break;
        }
        qsizetype close = styleText.indexOf(u'}', open);
        // With no "}" the rest of the text is taken as the block, so its prelude is still scoped.
        close = close < 0 ? styleText.size() : close + 1;
        const QStringView prelude = QStringView(styleText).mid(at, open - at);
        qsizetype first = 0;
        while (first < prelude.size() && prelude[first].isSpace())
            ++first;
        qsizetype last = prelude.size();
        while (last > first && prelude[last - 1].isSpace())
            --last;
        out += prelude.left(first);
        if (last > first) {
            QStringList scoped;
            for (const QString& selector : SplitSelectorList(prelude.mid(first, last - first)))
                scoped.append(ScopeSelector(selector, scope));
            out += scoped.join(u',');
        }
        out += prelude.mid(last);
        out += QStringView(styleText).mid(open, close - open);
        at = close;
    }
    return out;
}
