#include "conversion/OfficeSuiteBody.h"

#include <QHash>
#include <QList>
#include <QVarLengthArray>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

bool IsBlank(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f';
}

bool IsNameChar(QChar c) {
    return c.isLetterOrNumber() || c == u'-' || c == u'_' || c == u':' || c == u'.';
}

bool Is(QStringView text, QLatin1StringView word) {
    return text.compare(word, Qt::CaseInsensitive) == 0;
}

// A value Word writes without quotes: letters, digits and "_" only, which every clean-up
// pattern reads whole.
bool IsBareValue(QStringView value) {
    if (value.isEmpty())
        return false;
    for (QChar c : value) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'_')
            return false;
    }
    return true;
}

// Blanks, the ideographic space included.
bool IsBlankText(QStringView text) {
    for (QChar c : text) {
        if (!IsBlank(c) && c != QChar(0x3000))
            return false;
    }
    return true;
}

struct Attribute {
    QStringView name;
    QStringView value;
    bool hasValue = false;
};

struct Tag {
    QStringView name;
    bool closing = false;
    QVarLengthArray<Attribute, 12> attributes;
    qsizetype end = 0; // just after ">"

    const Attribute* find(QLatin1StringView attribute) const {
        for (const Attribute& a : attributes) {
            if (Is(a.name, attribute))
                return &a;
        }
        return nullptr;
    }
    QStringView value(QLatin1StringView attribute) const {
        const Attribute* a = find(attribute);
        return a ? a->value : QStringView();
    }
};

// The tag at `at` ("<" then a letter, or "</" then a letter). False when it never ends or
// a quoted value is never closed: the text is then copied as it is.
bool ParseTag(QStringView text, qsizetype at, Tag& tag) {
    const qsizetype n = text.size();
    qsizetype i = at + 1;
    tag.closing = text[i] == u'/';
    if (tag.closing)
        ++i;
    const qsizetype nameStart = i;
    while (i < n && IsNameChar(text[i]))
        ++i;
    tag.name = text.sliced(nameStart, i - nameStart);
    tag.attributes.clear();
    if (tag.name.isEmpty())
        return false;
    while (true) {
        while (i < n && (IsBlank(text[i]) || text[i] == u'/'))
            ++i;
        if (i >= n)
            return false;
        if (text[i] == u'>') {
            tag.end = i + 1;
            return true;
        }
        Attribute attribute;
        const qsizetype attributeStart = i;
        while (i < n && !IsBlank(text[i]) && text[i] != u'=' && text[i] != u'>' && text[i] != u'/')
            ++i;
        if (i == attributeStart)
            ++i; // a stray "=": taken as a name of its own
        attribute.name = text.sliced(attributeStart, i - attributeStart);
        qsizetype j = i;
        while (j < n && IsBlank(text[j]))
            ++j;
        if (j < n && text[j] == u'=') {
            ++j;
            while (j < n && IsBlank(text[j]))
                ++j;
            if (j >= n)
                return false;
            attribute.hasValue = true;
            if (text[j] == u'"' || text[j] == u'\'') {
                const qsizetype close = text.indexOf(text[j], j + 1);
                if (close < 0)
                    return false;
                attribute.value = text.sliced(j + 1, close - j - 1);
                i = close + 1;
            } else {
                const qsizetype valueStart = j;
                while (j < n && !IsBlank(text[j]) && text[j] != u'>')
                    ++j;
                attribute.value = text.sliced(valueStart, j - valueStart);
                i = j;
            }
        }
        tag.attributes.append(attribute);
    }
}

bool IsHeading(QStringView name) {
    return name.size() == 2 && (name[0] == u'h' || name[0] == u'H') && name[1] >= u'1' &&
           name[1] <= u'6';
}

enum class Block { None, Paragraph, Cell };

Block BlockOf(QStringView name) {
    if (Is(name, "p"_L1) || Is(name, "li"_L1) || IsHeading(name))
        return Block::Paragraph;
    if (Is(name, "td"_L1) || Is(name, "th"_L1))
        return Block::Cell;
    return Block::None;
}

// Inline elements that wrap text: opening one is not yet content.
bool IsWrapper(QStringView name) {
    for (QLatin1StringView wrapper :
         {"span"_L1, "font"_L1, "b"_L1, "i"_L1, "u"_L1, "s"_L1, "strike"_L1, "strong"_L1, "em"_L1,
          "sub"_L1, "sup"_L1, "a"_L1, "small"_L1, "big"_L1, "sdfield"_L1}) {
        if (Is(name, wrapper))
            return true;
    }
    return false;
}

// Attributes that only the office suite reads, or that say what the browser does anyway.
// The classes "western", "cjk" and "ctl" pick the suite's font for a script; the style
// sheet keeps the western one for every element.
bool IsDroppedEverywhere(const Attribute& a) {
    if (Is(a.name, "class"_L1)) {
        const QStringView first = a.value.trimmed().split(u' ').value(0);
        return Is(first, "western"_L1) || Is(first, "cjk"_L1) || Is(first, "ctl"_L1);
    }
    return Is(a.name, "lang"_L1) || Is(a.name, "xml:lang"_L1) || Is(a.name, "sdval"_L1) ||
           Is(a.name, "sdnum"_L1) || (Is(a.name, "dir"_L1) && Is(a.value, "ltr"_L1));
}

// The office suite's own properties ("so-language") and those of printed pages alone
// ("orphans", "widows") leave a style value.
QString CleanStyleValue(QStringView value) {
    if (!value.contains(u"so-"_s, Qt::CaseInsensitive) &&
        !value.contains(u"orphans"_s, Qt::CaseInsensitive) &&
        !value.contains(u"widows"_s, Qt::CaseInsensitive))
        return value.toString();
    QString kept;
    for (QStringView declaration : value.split(u';')) {
        const QStringView trimmed = declaration.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u"so-"_s, Qt::CaseInsensitive) ||
            trimmed.startsWith(u"orphans"_s, Qt::CaseInsensitive) ||
            trimmed.startsWith(u"widows"_s, Qt::CaseInsensitive))
            continue;
        if (!kept.isEmpty())
            kept += u"; "_s;
        kept += trimmed;
    }
    return kept;
}

void AddDeclaration(QString& style, QStringView property, QStringView value) {
    if (!style.isEmpty() && !style.endsWith(u';'))
        style += u';';
    style += property;
    style += u':';
    style += value;
    style += u';';
}

// <font size="N">, when no style gives the size.
QLatin1StringView FontSize(QStringView size) {
    static const QLatin1StringView sizes[] = {"x-small"_L1, "small"_L1,    "medium"_L1, "large"_L1,
                                              "x-large"_L1, "xx-large"_L1, "36pt"_L1};
    if (size.size() == 1 && size[0] >= u'1' && size[0] <= u'7')
        return sizes[size[0].unicode() - u'1'];
    return {};
}

// " name=value", the value bare where Word writes it so.
void AppendAttribute(QString& out, const Attribute& a) {
    out += u' ';
    out += a.name.toString().toLower();
    if (!a.hasValue)
        return;
    out += u'=';
    if (IsBareValue(a.value)) {
        out += a.value;
        return;
    }
    const QChar quote = a.value.contains(u'"') ? u'\'' : u'"';
    out += quote;
    out += a.value;
    out += quote;
}

void AppendStyle(QString& out, const QString& style) {
    if (style.isEmpty())
        return;
    const QChar quote = style.contains(u'"') ? u'\'' : u'"';
    out += u" style="_s;
    out += quote;
    out += style;
    out += quote;
}

// Formatting runs: the same run opened again right after it closed continues it.
bool IsRun(const QString& name) {
    for (const char16_t* run : {u"span", u"b", u"i", u"u", u"sub", u"sup", u"s", u"strike"}) {
        if (name == QStringView(run))
            return true;
    }
    return false;
}

class Rewriter {
public:
    Rewriter(QStringView text, OfficeSuiteSource source) : m_text(text), m_source(source) {
        m_out.reserve(text.size());
    }

    OfficeSuiteBody run();

private:
    struct Wrapper {
        bool dropped;
        qsizetype openStart;
        quint64 emittedAtOpen;
        QString openTag;
    };

    void emitText(QStringView text);
    void emitRaw(QStringView text) {
        m_out += text;
        ++m_emitted;
    }
    void pushRun(const QString& name, bool font, Wrapper wrapper);
    QString safeClass(QStringView value);
    void afterOpenTag(QStringView name);
    void emitClose(QStringView name, QStringView openTag = {});
    bool continuesLastRun(QStringView openTag);
    void flushRow();

    void handleOpen(const Tag& tag);
    void handleClose(const Tag& tag);
    void closeWrapper(std::vector<Wrapper>& stack, QStringView name);
    bool underlineOnlyAroundLink(qsizetype after) const;
    bool underlineOnlyInsideLink(qsizetype after) const;
    bool colourOnlyAroundLink(qsizetype after) const;
    bool onlyClosesUntilBlockEnd(qsizetype after) const;
    void copyRawUntilClose(qsizetype from, QLatin1StringView name);

    QStringView m_text;
    OfficeSuiteSource m_source;
    QString m_out;
    qsizetype m_at = 0;
    qsizetype m_tagStart = 0;
    quint64 m_emitted = 0;
    std::vector<Wrapper> m_fonts, m_spans, m_underlines;
    int m_preDepth = 0;
    Block m_block = Block::None;
    bool m_blockEmpty = false;
    bool m_skipLeadingBlanks = false;
    bool m_lastWasLinkOpen = false;
    // The last element closed, while nothing came after it: a run of the same formatting
    // that opens next continues it.
    QString m_lastClosedOpenTag;
    qsizetype m_lastCloseEnd = -1;
    quint64 m_emittedAtLastClose = 0;
    QHash<QString, QString> m_renamedClasses;
    std::vector<std::pair<QString, QString>> m_runs; // b, i, sub...: name and open tag
    // A spreadsheet row is held back until its first cell, which may give its height.
    QString m_pendingRow;
    bool m_rowPending = false;
    bool m_cellsAlignedToBottom = false;
};

void Rewriter::flushRow() {
    if (!m_rowPending)
        return;
    m_rowPending = false;
    m_out += m_pendingRow;
    m_pendingRow.clear();
}

void Rewriter::emitText(QStringView text) {
    if (m_rowPending) {
        bool blank = true;
        for (QChar c : text)
            blank = blank && IsBlank(c);
        if (blank) {
            m_pendingRow += text;
            return;
        }
        flushRow();
    }
    if (m_skipLeadingBlanks && m_preDepth == 0) {
        qsizetype i = 0;
        while (i < text.size() && IsBlank(text[i]))
            ++i;
        text = text.sliced(i);
        if (text.isEmpty())
            return;
    }
    for (QChar c : text) {
        if (!IsBlank(c)) {
            m_blockEmpty = false;
            m_skipLeadingBlanks = false;
            break;
        }
    }
    m_lastWasLinkOpen = false;
    emitRaw(text);
}

void Rewriter::pushRun(const QString& name, bool font, Wrapper wrapper) {
    if (font)
        m_fonts.push_back(std::move(wrapper));
    else if (name == u"span"_s)
        m_spans.push_back(std::move(wrapper));
    else if (name == u"u"_s)
        m_underlines.push_back(std::move(wrapper));
    else
        m_runs.push_back({name, std::move(wrapper.openTag)});
}

// Word's class names are letters, digits and "_". The suite names a style's class for each
// script ("msonormal-western"): the western one stays, without its suffix. Other "-" in a
// name become "_", as the clean-ups would cut the name in two; the style sheet follows.
QString Rewriter::safeClass(QStringView value) {
    QStringView first = value.trimmed().split(u' ', Qt::SkipEmptyParts).value(0);
    for (QLatin1StringView script : {"-western"_L1, "-cjk"_L1, "-ctl"_L1}) {
        if (first.endsWith(script, Qt::CaseInsensitive))
            first.chop(script.size());
    }
    QString safe = first.toString();
    for (QChar& c : safe) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'_')
            c = u'_';
    }
    if (safe != first)
        m_renamedClasses.insert(first.toString(), safe);
    return safe.isEmpty() ? u"_"_s : safe;
}

void Rewriter::afterOpenTag(QStringView name) {
    ++m_emitted;
    const bool wrapper = IsWrapper(name);
    if (!wrapper) {
        m_blockEmpty = false;
        m_skipLeadingBlanks = false;
    }
    m_lastWasLinkOpen = false;
}

void Rewriter::emitClose(QStringView name, QStringView openTag) {
    flushRow();
    m_out += u"</"_s;
    m_out += name;
    m_out += u'>';
    ++m_emitted;
    m_lastWasLinkOpen = false;
    m_lastClosedOpenTag = openTag.toString();
    m_lastCloseEnd = m_out.size();
    m_emittedAtLastClose = m_emitted;
}

// True when the run that opens with `openTag` continues the one that just closed with the
// same tag: the close goes and the open is not written.
bool Rewriter::continuesLastRun(QStringView openTag) {
    if (m_lastCloseEnd != m_out.size() || m_emittedAtLastClose != m_emitted ||
        m_lastClosedOpenTag != openTag)
        return false;
    m_out.truncate(m_out.lastIndexOf(u"</"_s));
    m_lastCloseEnd = -1;
    ++m_emitted;
    return true;
}

// After "<u>": the underline holds one link and nothing else, as the suite writes the
// look of a link. Links do not nest, so the look-ahead stays inside the one link.
bool Rewriter::underlineOnlyAroundLink(qsizetype after) const {
    if (!m_text.sliced(after).startsWith(u"<a "_s, Qt::CaseInsensitive))
        return false;
    const qsizetype linkEnd = m_text.indexOf(u"</a>"_s, after, Qt::CaseInsensitive);
    if (linkEnd < 0 || !m_text.sliced(linkEnd + 4).startsWith(u"</u>"_s, Qt::CaseInsensitive))
        return false;
    const QStringView inside = m_text.sliced(after, linkEnd - after);
    return !inside.contains(u"<u"_s, Qt::CaseInsensitive) &&
           !inside.contains(u"</u"_s, Qt::CaseInsensitive);
}

// After "<font color>": one link, underlined or not, and nothing else.
bool Rewriter::colourOnlyAroundLink(qsizetype after) const {
    QStringView rest = m_text.sliced(after);
    const bool underlined = rest.startsWith(u"<u>"_s, Qt::CaseInsensitive);
    if (underlined)
        rest = rest.sliced(3);
    if (!rest.startsWith(u"<a "_s, Qt::CaseInsensitive))
        return false;
    const qsizetype linkEnd = rest.indexOf(u"</a>"_s, 0, Qt::CaseInsensitive);
    if (linkEnd < 0)
        return false;
    QStringView tail = rest.sliced(linkEnd + 4);
    if (underlined) {
        if (!tail.startsWith(u"</u>"_s, Qt::CaseInsensitive))
            return false;
        tail = tail.sliced(4);
    }
    // Fonts inside the link are whole, so the "</font>" after it is this one's.
    const QStringView link = rest.first(linkEnd);
    return tail.startsWith(u"</font>"_s, Qt::CaseInsensitive) &&
           link.count(u"<font"_s, Qt::CaseInsensitive) ==
               link.count(u"</font"_s, Qt::CaseInsensitive);
}

// After "<a href>" and "<u>": the underline ends just before the link does.
bool Rewriter::underlineOnlyInsideLink(qsizetype after) const {
    const qsizetype end = m_text.indexOf(u"</u>"_s, after, Qt::CaseInsensitive);
    if (end < 0 || !m_text.sliced(end + 4).startsWith(u"</a>"_s, Qt::CaseInsensitive))
        return false;
    const QStringView inside = m_text.sliced(after, end - after);
    return !inside.contains(u"<u"_s, Qt::CaseInsensitive) &&
           !inside.contains(u"<a"_s, Qt::CaseInsensitive);
}

// After "<br>": only blanks and the ends of wrappers come before the end of the paragraph
// or cell.
bool Rewriter::onlyClosesUntilBlockEnd(qsizetype after) const {
    Tag tag;
    qsizetype i = after;
    while (true) {
        while (i < m_text.size() && IsBlank(m_text[i]))
            ++i;
        if (i + 2 >= m_text.size() || m_text[i] != u'<' || m_text[i + 1] != u'/')
            return false;
        if (!ParseTag(m_text, i, tag))
            return false;
        if (BlockOf(tag.name) != Block::None)
            return true;
        if (!IsWrapper(tag.name))
            return false;
        i = tag.end;
    }
}

void Rewriter::copyRawUntilClose(qsizetype from, QLatin1StringView name) {
    const QString close = u"</"_s + name;
    qsizetype end = m_text.indexOf(close, from, Qt::CaseInsensitive);
    end = end < 0 ? m_text.size() : end;
    emitRaw(m_text.sliced(from, end - from));
    m_at = end;
}

void Rewriter::closeWrapper(std::vector<Wrapper>& stack, QStringView name) {
    if (stack.empty()) {
        emitClose(name);
        return;
    }
    const Wrapper wrapper = stack.back();
    stack.pop_back();
    if (wrapper.dropped)
        return;
    if (wrapper.emittedAtOpen == m_emitted) {
        // Nothing inside: the element goes.
        m_out.truncate(wrapper.openStart);
        return;
    }
    if (wrapper.emittedAtOpen != 0 &&
        IsBlankText(QStringView(m_out).sliced(wrapper.openStart + wrapper.openTag.size()))) {
        // Only blanks inside, which Word writes bare (and the clean-ups take for blank).
        m_out.remove(wrapper.openStart, wrapper.openTag.size());
        return;
    }
    emitClose(name, wrapper.openTag);
}

void Rewriter::handleOpen(const Tag& tag) {
    const QStringView name = tag.name;
    const bool sheet = m_source == OfficeSuiteSource::Sheet;

    if (Is(name, "sdfield"_L1) || Is(name, "colgroup"_L1) || (Is(name, "col"_L1) && !sheet)) {
        // Fields keep their text; columns come from the cells in a document.
        if (Is(name, "colgroup"_L1) && sheet && tag.find("width"_L1)) {
            flushRow();
            m_out += u"<col"_s;
            for (const char* attribute : {"width", "span"}) {
                if (const Attribute* a = tag.find(QLatin1StringView(attribute)))
                    AppendAttribute(m_out, *a);
            }
            m_out += u'>';
            afterOpenTag(u"col");
        }
        return;
    }
    if (Is(name, "br"_L1) && m_block != Block::None && m_blockEmpty &&
        onlyClosesUntilBlockEnd(tag.end)) {
        // The suite's mark of an empty paragraph or cell: Word writes "&nbsp;" for the one
        // and nothing for the other.
        if (m_block == Block::Paragraph)
            emitText(u"&nbsp;");
        return;
    }
    if (Is(name, "u"_L1) &&
        (m_lastWasLinkOpen ? underlineOnlyInsideLink(tag.end) : underlineOnlyAroundLink(tag.end))) {
        // Only the look of a link: Word gives links theirs by a style rule.
        m_underlines.push_back({true, 0, 0, {}});
        return;
    }

    if (Is(name, "font"_L1) && tag.attributes.size() == 1 && tag.find("color"_L1) &&
        colourOnlyAroundLink(tag.end)) {
        // The colour of a link's look, which Word gives by a style rule.
        m_fonts.push_back({true, 0, 0, {}});
        return;
    }

    QString style;
    QString outName = name.toString().toLower();
    const bool font = outName == u"font"_s;
    if (font)
        outName = u"span"_s;
    else if (outName == u"strong"_s)
        outName = u"b"_s;
    else if (outName == u"em"_s)
        outName = u"i"_s;
    const Block block = BlockOf(name);
    const bool image = outName == u"img"_s;
    const bool cell = block == Block::Cell;

    if (const Attribute* a = tag.find("style"_L1))
        style = CleanStyleValue(a->value);
    if (font) {
        QString fontStyle;
        if (const QStringView face = tag.value("face"_L1); !face.isEmpty())
            AddDeclaration(fontStyle, u"font-family", face);
        if (const QLatin1StringView size = FontSize(tag.value("size"_L1));
            !size.isEmpty() && !style.contains(u"font-size"_s, Qt::CaseInsensitive))
            AddDeclaration(fontStyle, u"font-size", QString(size));
        if (const QStringView color = tag.value("color"_L1); !color.isEmpty())
            AddDeclaration(fontStyle, u"color", color);
        style = fontStyle + style;
    }

    QVarLengthArray<const Attribute*, 12> kept;
    for (const Attribute& a : tag.attributes) {
        if (IsDroppedEverywhere(a) || Is(a.name, "style"_L1))
            continue;
        if (font)
            continue; // face, size and color are in the style now
        if (Is(a.name, "align"_L1)) {
            if (image) {
                if (Is(a.value, "bottom"_L1) || Is(a.value, "baseline"_L1))
                    continue;
            } else if (block != Block::None || Is(name, "div"_L1)) {
                if (Is(a.value, "left"_L1))
                    continue;
                if (Is(a.value, "justify"_L1)) {
                    AddDeclaration(style, u"text-align", u"justify");
                    continue;
                }
            }
        }
        if (image &&
            (Is(a.name, "name"_L1) ||
             ((Is(a.name, "border"_L1) || Is(a.name, "hspace"_L1) || Is(a.name, "vspace"_L1)) &&
              a.value == u"0")))
            continue;
        if (Is(a.name, "bgcolor"_L1) && !Is(name, "body"_L1)) {
            AddDeclaration(style, u"background", a.value);
            continue;
        }
        if (sheet && cell && Is(a.name, "valign"_L1)) {
            // Excel aligns cells by a style rule; the suite writes "bottom" on each.
            if (Is(a.value, "bottom"_L1))
                m_cellsAlignedToBottom = true;
            else
                AddDeclaration(style, u"vertical-align", a.value);
            continue;
        }
        kept.append(&a);
    }
    if (Is(name, "span"_L1) && kept.isEmpty() && style.isEmpty()) {
        m_spans.push_back({true, 0, 0, {}});
        return;
    }
    if (font && style.isEmpty()) {
        m_fonts.push_back({true, 0, 0, {}});
        return;
    }

    // A spreadsheet row takes the height its first cell gives.
    if (sheet && cell && m_rowPending && !m_pendingRow.contains(u" height="_s)) {
        if (const Attribute* height = tag.find("height"_L1)) {
            QString attribute;
            AppendAttribute(attribute, *height);
            m_pendingRow.insert(m_pendingRow.indexOf(u'>'), attribute);
        }
    }

    QString written = u'<' + outName;
    for (const Attribute* a : kept) {
        if (Is(a->name, "class"_L1))
            written += u" class="_s + safeClass(a->value);
        else
            AppendAttribute(written, *a);
    }
    AppendStyle(written, style);
    written += u'>';

    const bool run = IsRun(outName);
    if (run && continuesLastRun(written)) {
        // The same formatting again, right after the run closed: one run.
        pushRun(outName, font, {false, 0, 0, written});
        return;
    }
    flushRow();
    m_tagStart = m_out.size();
    m_out += written;
    afterOpenTag(outName);
    if (run)
        pushRun(outName, font, {false, m_tagStart, m_emitted, written});
    if (Is(name, "a"_L1))
        m_lastWasLinkOpen = tag.find("href"_L1) != nullptr;
    if (block != Block::None) {
        m_block = block;
        m_blockEmpty = true;
        m_skipLeadingBlanks = true;
    }
    if (Is(name, "pre"_L1))
        ++m_preDepth;
    if (sheet && Is(name, "tr"_L1)) {
        // Held back: the first cell may give the row its height.
        m_pendingRow = m_out.sliced(m_tagStart);
        m_out.truncate(m_tagStart);
        m_rowPending = true;
    }
}

void Rewriter::handleClose(const Tag& tag) {
    const QStringView name = tag.name;
    if (Is(name, "sdfield"_L1) || Is(name, "colgroup"_L1) ||
        (Is(name, "col"_L1) && m_source == OfficeSuiteSource::Document))
        return;
    if (Is(name, "font"_L1))
        return closeWrapper(m_fonts, u"span");
    if (Is(name, "span"_L1))
        return closeWrapper(m_spans, u"span");
    if (Is(name, "u"_L1))
        return closeWrapper(m_underlines, u"u");
    if (BlockOf(name) != Block::None) {
        if (m_preDepth == 0) {
            qsizetype end = m_out.size();
            while (end > 0 && IsBlank(m_out[end - 1]))
                --end;
            m_out.truncate(end);
        }
        m_block = Block::None;
        m_skipLeadingBlanks = false;
    }
    if (Is(name, "pre"_L1) && m_preDepth > 0)
        --m_preDepth;
    QString outName = name.toString().toLower();
    if (outName == u"strong"_s)
        outName = u"b"_s;
    else if (outName == u"em"_s)
        outName = u"i"_s;
    QString openTag;
    for (auto run = m_runs.rbegin(); run != m_runs.rend(); ++run) {
        if (run->first == outName) {
            openTag = std::move(run->second);
            m_runs.erase(std::next(run).base());
            break;
        }
    }
    emitClose(outName, openTag);
}

OfficeSuiteBody Rewriter::run() {
    const qsizetype n = m_text.size();
    Tag tag;
    while (m_at < n) {
        const qsizetype lt = m_text.indexOf(u'<', m_at);
        if (lt < 0) {
            emitText(m_text.sliced(m_at));
            break;
        }
        if (lt > m_at)
            emitText(m_text.sliced(m_at, lt - m_at));
        m_at = lt;
        if (m_text.sliced(lt).startsWith(u"<!--"_s)) {
            const qsizetype end = m_text.indexOf(u"-->"_s, lt + 4);
            const qsizetype stop = end < 0 ? n : end + 3;
            flushRow();
            emitRaw(m_text.sliced(lt, stop - lt));
            m_at = stop;
            continue;
        }
        const QChar next = lt + 1 < n ? m_text[lt + 1] : QChar();
        const bool opening = next.isLetter();
        const bool closing = next == u'/' && lt + 2 < n && m_text[lt + 2].isLetter();
        if ((!opening && !closing) || !ParseTag(m_text, lt, tag)) {
            emitText(m_text.sliced(lt, 1));
            m_at = lt + 1;
            continue;
        }
        m_at = tag.end;
        if (tag.closing) {
            handleClose(tag);
            continue;
        }
        handleOpen(tag);
        for (QLatin1StringView raw : {"style"_L1, "script"_L1, "textarea"_L1, "title"_L1}) {
            if (Is(tag.name, raw))
                copyRawUntilClose(m_at, raw);
        }
    }
    flushRow();
    return {std::move(m_out), m_cellsAlignedToBottom, std::move(m_renamedClasses)};
}

} // namespace

OfficeSuiteBody RewriteOfficeSuiteBody(QStringView body, OfficeSuiteSource source) {
    return Rewriter(body, source).run();
}
