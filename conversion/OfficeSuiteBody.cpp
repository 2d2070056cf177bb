#include "conversion/OfficeSuiteBody.h"

#include "conversion/OfficeSuiteTags.h"

#include <QHash>
#include <QVarLengthArray>
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

using namespace Qt::StringLiterals;

// One pass over the body: text is copied in runs between tags, each tag is read in place
// and written straight into the one output string, and what a later tag needs of an
// earlier one (the open tag of a formatting run) is kept in one growing buffer, so a tag
// costs no allocation of its own. Every look-ahead either stops at the next tag of its
// kind or reuses what the previous one found, so no part of the text is read again and
// again, whatever the input.
namespace {

bool IsBlank(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f';
}

// Blanks, the ideographic space included: what a wrapper may hold and still be blank.
bool IsBlankOrIdeographic(QChar c) {
    return IsBlank(c) || c == QChar(0x3000);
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

enum class Block { None, Paragraph, Cell };

Block BlockOf(TagKind kind) {
    switch (kind) {
    case TagKind::P:
    case TagKind::Li:
    case TagKind::Heading:
        return Block::Paragraph;
    case TagKind::Td:
    case TagKind::Th:
        return Block::Cell;
    default:
        return Block::None;
    }
}

// Inline elements that wrap text: opening one is not yet content.
bool IsWrapper(TagKind kind) {
    switch (kind) {
    case TagKind::Span:
    case TagKind::Font:
    case TagKind::B:
    case TagKind::I:
    case TagKind::U:
    case TagKind::S:
    case TagKind::Strike:
    case TagKind::Strong:
    case TagKind::Em:
    case TagKind::Sub:
    case TagKind::Sup:
    case TagKind::A:
    case TagKind::Small:
    case TagKind::Big:
    case TagKind::Sdfield:
        return true;
    default:
        return false;
    }
}

// The formatting runs other than spans and underlines, each with its own stack.
constexpr std::array kOtherRuns = {TagKind::B,   TagKind::I, TagKind::Sub,
                                   TagKind::Sup, TagKind::S, TagKind::Strike};

int OtherRunIndex(TagKind kind) {
    for (size_t i = 0; i < kOtherRuns.size(); ++i) {
        if (kOtherRuns[i] == kind)
            return int(i);
    }
    return -1;
}

// Formatting runs: the same run opened again right after it closed continues it.
bool IsRun(TagKind kind) {
    return kind == TagKind::Span || kind == TagKind::U || OtherRunIndex(kind) >= 0;
}

// The first word of a class value: what the suite's script classes are told by.
QStringView FirstClass(QStringView value) {
    const QStringView trimmed = value.trimmed();
    const qsizetype space = trimmed.indexOf(u' ');
    return space < 0 ? trimmed : trimmed.first(space);
}

// Attributes that only the office suite reads, or that say what the browser does anyway.
// The classes "western", "cjk" and "ctl" pick the suite's font for a script; the style
// sheet keeps the western one for every element.
bool IsDroppedEverywhere(const Attribute& a) {
    switch (a.kind) {
    case AttributeKind::Class: {
        const QStringView first = FirstClass(a.value);
        return EqualsFolded(first, "western") || EqualsFolded(first, "cjk") ||
               EqualsFolded(first, "ctl");
    }
    case AttributeKind::Lang:
    case AttributeKind::XmlLang:
    case AttributeKind::Sdval:
    case AttributeKind::Sdnum:
        return true;
    case AttributeKind::Dir:
        return EqualsFolded(a.value, "ltr");
    default:
        return false;
    }
}

// The office suite's own properties ("so-language") and those of printed pages alone
// ("orphans", "widows").
bool HasSuiteOrPrintProperty(QStringView value) {
    for (qsizetype at = 0; at < value.size(); ++at) {
        const char16_t c = FoldAscii(value[at].unicode());
        if ((c == u's' && StartsWithFolded(value.sliced(at), "so-")) ||
            (c == u'o' && StartsWithFolded(value.sliced(at), "orphans")) ||
            (c == u'w' && StartsWithFolded(value.sliced(at), "widows")))
            return true;
    }
    return false;
}

// Text written at the end of a buffer that grows by doubling, with every append inline:
// a tag's dozen small pieces cost no call each. The storage is a QString from the start,
// so the finished text is handed over without a copy.
class TextBuffer {
public:
    qsizetype size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    QChar operator[](qsizetype at) const { return QChar(m_data[at]); }
    QChar back() const { return QChar(m_data[m_size - 1]); }
    QStringView view() const { return {m_data, m_size}; }
    operator QStringView() const { return view(); }

    void reserve(qsizetype size) {
        if (size > m_capacity)
            grow(size - m_size);
    }
    void append(QStringView text) {
        char16_t* to = extend(text.size());
        const char16_t* from = text.utf16();
        // One copy for any length: a branch for short pieces let the compiler follow a
        // known short literal into the long branch and warn about bounds it never reaches.
        std::copy_n(from, text.size(), to);
    }
    void append(QChar c) { *extend(1) = c.unicode(); }
    // Room for `count` more characters at the end, to be written by the caller.
    char16_t* extend(qsizetype count) {
        if (m_size + count > m_capacity)
            grow(count);
        char16_t* end = m_data + m_size;
        m_size += count;
        return end;
    }
    // As QString::truncate and QString::remove do.
    void truncate(qsizetype size) {
        if (size < m_size)
            m_size = std::max<qsizetype>(size, 0);
    }
    void remove(qsizetype at, qsizetype count) {
        if (at >= m_size || count <= 0)
            return;
        if (count >= m_size - at) {
            m_size = at;
            return;
        }
        std::memmove(m_data + at, m_data + at + count,
                     size_t(m_size - at - count) * sizeof(char16_t));
        m_size -= count;
    }
    QString take() {
        m_storage.resize(m_size);
        m_data = nullptr;
        m_size = m_capacity = 0;
        return std::move(m_storage);
    }

private:
    void grow(qsizetype count) {
        m_storage.resize(std::max({2 * m_capacity, m_size + count, qsizetype(64)}));
        m_data = reinterpret_cast<char16_t*>(m_storage.data());
        m_capacity = m_storage.size();
    }

    QString m_storage;
    char16_t* m_data = nullptr;
    qsizetype m_size = 0;
    qsizetype m_capacity = 0;
};

// The style value without those properties, in `kept`.
void DropSuiteAndPrintProperties(QStringView value, TextBuffer& kept) {
    kept.truncate(0);
    qsizetype at = 0;
    while (at <= value.size()) {
        qsizetype end = value.indexOf(u';', at);
        if (end < 0)
            end = value.size();
        const QStringView trimmed = value.sliced(at, end - at).trimmed();
        at = end + 1;
        if (trimmed.isEmpty() || StartsWithFolded(trimmed, "so-") ||
            StartsWithFolded(trimmed, "orphans") || StartsWithFolded(trimmed, "widows"))
            continue;
        if (!kept.isEmpty())
            kept.append(u"; ");
        kept.append(trimmed);
    }
}

void AddDeclaration(TextBuffer& style, QStringView property, QStringView value) {
    if (!style.isEmpty() && style.back() != u';')
        style.append(u';');
    style.append(property);
    style.append(u':');
    style.append(value);
    style.append(u';');
}

// <font size="N">, when no style gives the size.
QStringView FontSize(QStringView size) {
    static const QStringView sizes[] = {u"x-small", u"small",    u"medium", u"large",
                                        u"x-large", u"xx-large", u"36pt"};
    if (size.size() == 1 && size[0] >= u'1' && size[0] <= u'7')
        return sizes[size[0].unicode() - u'1'];
    return {};
}

// The name in lower case, as QString::toLower writes it.
void AppendLower(TextBuffer& out, QStringView name) {
    for (QChar c : name) {
        if (c.unicode() >= 128) {
            out.append(name.toString().toLower());
            return;
        }
    }
    char16_t* to = out.extend(name.size());
    for (QChar c : name)
        *to++ = (c >= u'A' && c <= u'Z') ? char16_t(c.unicode() + 32) : c.unicode();
}

// " name=value", the value bare where Word writes it so.
void AppendAttribute(TextBuffer& out, const Attribute& a) {
    out.append(u' ');
    AppendLower(out, a.name);
    if (!a.hasValue)
        return;
    out.append(u'=');
    if (IsBareValue(a.value)) {
        out.append(a.value);
        return;
    }
    const QChar quote = a.value.contains(u'"') ? u'\'' : u'"';
    out.append(quote);
    out.append(a.value);
    out.append(quote);
}

void AppendStyle(TextBuffer& out, QStringView style) {
    if (style.isEmpty())
        return;
    const QChar quote = style.contains(u'"') ? u'\'' : u'"';
    out.append(u" style=");
    out.append(quote);
    out.append(style);
    out.append(quote);
}

// Where a text of ours was kept in the buffer of open tags; empty for none.
struct KeptTag {
    qsizetype at = 0;
    qsizetype size = 0;
};

// The first closing tag of one name at or after a place, for look-aheads whose places
// only grow: a search is reused until the text passes what it found.
class NextTag {
public:
    explicit NextTag(const char* word) : m_word(word) {}
    qsizetype find(QStringView text, qsizetype from) {
        if (m_from < 0 || from < m_from || (m_found >= 0 && m_found < from)) {
            m_from = from;
            m_found = FindTagFolded(text, from, m_word);
        }
        return m_found;
    }

private:
    const char* m_word;
    qsizetype m_from = -1;
    qsizetype m_found = -1;
};

// Whether as many "<font" as "</font" tags start in a range. Ranges come in order and
// overlap only when one link's range starts inside the previous one's and ends where it
// does; then the count over the overlap is taken from the one before, so no part of the
// text is counted twice.
class FontBalance {
public:
    bool balanced(QStringView text, qsizetype start, qsizetype end) {
        if (start < m_start || start >= m_end || end != m_end) {
            m_start = start;
            m_startBalance = 0;
            m_end = end;
            m_endBalance = Count(text, start, end);
            return m_endBalance == 0;
        }
        m_startBalance += Count(text, m_start, start);
        m_start = start;
        return m_endBalance == m_startBalance;
    }

private:
    static qint64 Count(QStringView text, qsizetype from, qsizetype to) {
        qint64 balance = 0;
        for (qsizetype at = IndexOfNear(text, u'<', from); at >= 0 && at < to;
             at = IndexOfNear(text, u'<', at + 1)) {
            if (StartsWithFolded(text.sliced(at), "<font"))
                ++balance;
            else if (StartsWithFolded(text.sliced(at), "</font"))
                --balance;
        }
        return balance;
    }

    qsizetype m_start = -1;
    qsizetype m_end = -1;
    qint64 m_startBalance = 0; // from the range's start to m_start
    qint64 m_endBalance = 0;   // from the range's start to m_end
};

class Rewriter {
public:
    Rewriter(QStringView text, OfficeSuiteSource source, qsizetype headroom)
        : m_text(text), m_source(source), m_tags(text) {
        m_out.reserve(headroom + text.size() + text.size() / 8 + 64);
        std::fill_n(m_out.extend(headroom), headroom, u' ');
        m_lastNonBlank = m_headroom = headroom;
    }

    OfficeSuiteBody run();

private:
    struct Wrapper {
        bool dropped;
        qsizetype openStart;
        quint64 emittedAtOpen;
        KeptTag openTag;
        // Where the output's last non-blank character ended before the open tag.
        qsizetype lastNonBlankBefore;
    };

    void emitText(QStringView text);
    void emitRaw(QStringView text) {
        append(text);
        ++m_emitted;
    }
    // Output that is not blank at its end (a tag).
    void appendTag(QStringView text) {
        m_out.append(text);
        m_lastNonBlank = m_out.size();
    }
    void append(QStringView text);
    void truncate(qsizetype size, qsizetype lastNonBlank) {
        m_out.truncate(size);
        m_lastNonBlank = lastNonBlank;
    }
    QStringView tagText(KeptTag tag) const {
        return QStringView(m_openTags).sliced(tag.at, tag.size);
    }
    KeptTag keep(QStringView tag);
    void compactOpenTags();
    void pushRun(TagKind kind, bool font, Wrapper wrapper);
    void appendClass(QStringView value);
    void afterOpenTag(TagKind kind);
    void emitClose(QStringView name, KeptTag openTag = {});
    bool continuesLastRun(QStringView openTag);
    void flushRow();
    void buildStyle(const Tag& tag, bool font);

    void handleOpen(const Tag& tag);
    void handleClose(const Tag& tag);
    void closeWrapper(std::vector<Wrapper>& stack, QStringView name);
    bool underlineOnlyAroundLink(qsizetype after);
    bool underlineOnlyInsideLink(qsizetype after);
    bool colourOnlyAroundLink(qsizetype after);
    bool onlyClosesUntilBlockEnd(qsizetype after);
    void copyRawUntilClose(qsizetype from, const char* close);

    QStringView m_text;
    OfficeSuiteSource m_source;
    TagParser m_tags;
    TextBuffer m_out;
    qsizetype m_headroom = 0;
    // The output from here on is blank (or ideographic spaces).
    qsizetype m_lastNonBlank = 0;
    qsizetype m_at = 0;
    qsizetype m_tagStart = 0;
    quint64 m_emitted = 0;
    std::vector<Wrapper> m_fonts, m_spans, m_underlines;
    std::array<std::vector<KeptTag>, kOtherRuns.size()> m_runs; // b, i, sub...: open tags
    // The open tags that runs and the last close still need, and when to drop the others.
    QString m_openTags;
    qsizetype m_compactAt = qsizetype(1) << 20;
    int m_preDepth = 0;
    Block m_block = Block::None;
    bool m_blockEmpty = false;
    bool m_skipLeadingBlanks = false;
    bool m_lastWasLinkOpen = false;
    // The last element closed, while nothing came after it: a run of the same formatting
    // that opens next continues it.
    KeptTag m_lastClosedOpenTag;
    qsizetype m_lastCloseEnd = -1;
    qsizetype m_lastNonBlankBeforeLastClose = 0;
    quint64 m_emittedAtLastClose = 0;
    QHash<QString, QString> m_renamedClasses;
    QString m_lastRenamedClass;
    // A spreadsheet row is held back until its first cell, which may give its height.
    QString m_pendingRow;
    bool m_rowPending = false;
    bool m_cellsAlignedToBottom = false;
    // Scratch text reused from tag to tag.
    TextBuffer m_written, m_style, m_keptStyle;
    QString m_safeClass;
    NextTag m_nextLinkEnd{"</a>"};
    NextTag m_nextUnderlineEnd{"</u>"};
    FontBalance m_fontsInLink;
};

void Rewriter::append(QStringView text) {
    const qsizetype start = m_out.size();
    m_out.append(text);
    qsizetype end = text.size();
    while (end > 0 && IsBlankOrIdeographic(text[end - 1]))
        --end;
    if (end > 0)
        m_lastNonBlank = start + end;
}

KeptTag Rewriter::keep(QStringView tag) {
    if (m_openTags.size() + tag.size() > m_compactAt)
        compactOpenTags();
    const KeptTag kept{m_openTags.size(), tag.size()};
    m_openTags.append(tag);
    return kept;
}

// Copies the open tags still needed to a fresh buffer; the next compaction waits until the
// buffer has grown by at least as much again, so each tag is copied a bounded number of
// times on average.
void Rewriter::compactOpenTags() {
    QString live;
    auto move = [&](KeptTag& tag) {
        const KeptTag moved{live.size(), tag.size};
        live.append(tagText(tag));
        tag = moved;
    };
    for (std::vector<Wrapper>* stack : {&m_fonts, &m_spans, &m_underlines}) {
        for (Wrapper& wrapper : *stack)
            move(wrapper.openTag);
    }
    for (std::vector<KeptTag>& stack : m_runs) {
        for (KeptTag& tag : stack)
            move(tag);
    }
    move(m_lastClosedOpenTag);
    m_openTags = std::move(live);
    m_compactAt = std::max(qsizetype(1) << 20, 2 * m_openTags.size());
}

void Rewriter::flushRow() {
    if (!m_rowPending)
        return;
    m_rowPending = false;
    append(m_pendingRow);
    m_pendingRow.truncate(0);
}

void Rewriter::emitText(QStringView text) {
    if (m_rowPending) {
        bool blank = true;
        for (QChar c : text)
            blank = blank && IsBlank(c);
        if (blank) {
            m_pendingRow.append(text);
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

void Rewriter::pushRun(TagKind kind, bool font, Wrapper wrapper) {
    if (font)
        m_fonts.push_back(wrapper);
    else if (kind == TagKind::Span)
        m_spans.push_back(wrapper);
    else if (kind == TagKind::U)
        m_underlines.push_back(wrapper);
    else
        m_runs[size_t(OtherRunIndex(kind))].push_back(wrapper.openTag);
}

// Word's class names are letters, digits and "_". The suite names a style's class for each
// script ("msonormal-western"): the western one stays, without its suffix. Other "-" in a
// name become "_", as the clean-ups would cut the name in two; the style sheet follows.
void Rewriter::appendClass(QStringView value) {
    QStringView first = FirstClass(value);
    if (first.size() >= 8 && EqualsFolded(first.last(8), "-western"))
        first.chop(8);
    if (first.size() >= 4 && EqualsFolded(first.last(4), "-cjk"))
        first.chop(4);
    if (first.size() >= 4 && EqualsFolded(first.last(4), "-ctl"))
        first.chop(4);
    m_safeClass.truncate(0);
    m_safeClass.append(first);
    bool renamed = false;
    for (QChar& c : m_safeClass) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'_') {
            c = u'_';
            renamed = true;
        }
    }
    if (renamed && m_lastRenamedClass != first) {
        m_lastRenamedClass = first.toString();
        m_renamedClasses.insert(m_lastRenamedClass, m_safeClass);
    }
    m_written.append(u" class=");
    m_written.append(m_safeClass.isEmpty() ? QStringView(u"_") : QStringView(m_safeClass));
}

void Rewriter::afterOpenTag(TagKind kind) {
    ++m_emitted;
    if (!IsWrapper(kind)) {
        m_blockEmpty = false;
        m_skipLeadingBlanks = false;
    }
    m_lastWasLinkOpen = false;
}

void Rewriter::emitClose(QStringView name, KeptTag openTag) {
    flushRow();
    m_lastNonBlankBeforeLastClose = m_lastNonBlank;
    m_out.append(u"</");
    m_out.append(name);
    appendTag(u">");
    ++m_emitted;
    m_lastWasLinkOpen = false;
    m_lastClosedOpenTag = openTag;
    m_lastCloseEnd = m_out.size();
    m_emittedAtLastClose = m_emitted;
}

// True when the run that opens with `openTag` continues the one that just closed with the
// same tag: the close goes and the open is not written.
bool Rewriter::continuesLastRun(QStringView openTag) {
    if (m_lastCloseEnd != m_out.size() || m_emittedAtLastClose != m_emitted ||
        tagText(m_lastClosedOpenTag) != openTag)
        return false;
    truncate(m_out.view().lastIndexOf(u"</"), m_lastNonBlankBeforeLastClose);
    m_lastCloseEnd = -1;
    ++m_emitted;
    return true;
}

// After "<u>": the underline holds one link and nothing else, as the suite writes the
// look of a link. Links do not nest, so the look-ahead stays inside the one link.
bool Rewriter::underlineOnlyAroundLink(qsizetype after) {
    if (!StartsWithFolded(m_text.sliced(after), "<a "))
        return false;
    const qsizetype linkEnd = m_nextLinkEnd.find(m_text, after);
    if (linkEnd < 0 || !StartsWithFolded(m_text.sliced(linkEnd + 4), "</u>"))
        return false;
    // No "<u" nor "</u" inside: the scan stops at the first, where the next "<u>" would
    // start its own.
    for (qsizetype at = IndexOfNear(m_text, u'<', after); at >= 0 && at < linkEnd;
         at = IndexOfNear(m_text, u'<', at + 1)) {
        const QStringView rest = m_text.sliced(at);
        if (StartsWithFolded(rest, "<u") || StartsWithFolded(rest, "</u"))
            return false;
    }
    return true;
}

// After "<font color>": one link, underlined or not, and nothing else.
bool Rewriter::colourOnlyAroundLink(qsizetype after) {
    qsizetype start = after;
    const bool underlined = StartsWithFolded(m_text.sliced(start), "<u>");
    if (underlined)
        start += 3;
    if (!StartsWithFolded(m_text.sliced(start), "<a "))
        return false;
    const qsizetype linkEnd = m_nextLinkEnd.find(m_text, start);
    if (linkEnd < 0)
        return false;
    qsizetype tail = linkEnd + 4;
    if (underlined) {
        if (!StartsWithFolded(m_text.sliced(tail), "</u>"))
            return false;
        tail += 4;
    }
    // Fonts inside the link are whole, so the "</font>" after it is this one's.
    return StartsWithFolded(m_text.sliced(tail), "</font>") &&
           m_fontsInLink.balanced(m_text, start, linkEnd);
}

// After "<a href>" and "<u>": the underline ends just before the link does.
bool Rewriter::underlineOnlyInsideLink(qsizetype after) {
    const qsizetype end = m_nextUnderlineEnd.find(m_text, after);
    if (end < 0 || !StartsWithFolded(m_text.sliced(end + 4), "</a>"))
        return false;
    for (qsizetype at = IndexOfNear(m_text, u'<', after); at >= 0 && at < end;
         at = IndexOfNear(m_text, u'<', at + 1)) {
        const QStringView rest = m_text.sliced(at);
        if (StartsWithFolded(rest, "<u") || StartsWithFolded(rest, "<a"))
            return false;
    }
    return true;
}

// After "<br>": only blanks and the ends of wrappers come before the end of the paragraph
// or cell.
bool Rewriter::onlyClosesUntilBlockEnd(qsizetype after) {
    Tag tag;
    qsizetype i = after;
    while (true) {
        while (i < m_text.size() && IsBlank(m_text[i]))
            ++i;
        if (i + 2 >= m_text.size() || m_text[i] != u'<' || m_text[i + 1] != u'/')
            return false;
        if (!m_tags.parse(i, tag))
            return false;
        if (BlockOf(tag.kind.kind) != Block::None)
            return true;
        if (!IsWrapper(tag.kind.kind))
            return false;
        i = tag.end;
    }
}

void Rewriter::copyRawUntilClose(qsizetype from, const char* close) {
    qsizetype end = FindTagFolded(m_text, from, close);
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
        truncate(wrapper.openStart, wrapper.lastNonBlankBefore);
        return;
    }
    if (wrapper.emittedAtOpen != 0 && m_lastNonBlank <= wrapper.openStart + wrapper.openTag.size) {
        // Only blanks inside, which Word writes bare (and the clean-ups take for blank).
        m_out.remove(wrapper.openStart, wrapper.openTag.size);
        m_lastNonBlank = wrapper.lastNonBlankBefore;
        return;
    }
    emitClose(name, wrapper.openTag);
}

// The element's style in m_style: its own without the suite's properties, after what a
// <font> says.
void Rewriter::buildStyle(const Tag& tag, bool font) {
    QStringView own;
    if (const Attribute* a = tag.find(AttributeKind::Style)) {
        own = a->value;
        if (HasSuiteOrPrintProperty(own)) {
            DropSuiteAndPrintProperties(own, m_keptStyle);
            own = m_keptStyle;
        }
    }
    m_style.truncate(0);
    if (font) {
        if (const QStringView face = tag.value(AttributeKind::Face); !face.isEmpty())
            AddDeclaration(m_style, u"font-family", face);
        if (const QStringView size = FontSize(tag.value(AttributeKind::Size));
            !size.isEmpty() && !ContainsFolded(own, "font-size"))
            AddDeclaration(m_style, u"font-size", size);
        if (const QStringView color = tag.value(AttributeKind::Color); !color.isEmpty())
            AddDeclaration(m_style, u"color", color);
    }
    m_style.append(own);
}

void Rewriter::handleOpen(const Tag& tag) {
    const TagKind kind = tag.kind.kind;
    const bool sheet = m_source == OfficeSuiteSource::Sheet;

    if (kind == TagKind::Sdfield || kind == TagKind::Colgroup || (kind == TagKind::Col && !sheet)) {
        // Fields keep their text; columns come from the cells in a document.
        if (kind == TagKind::Colgroup && sheet && tag.find(AttributeKind::Width)) {
            flushRow();
            m_written.truncate(0);
            m_written.append(u"<col");
            for (AttributeKind attribute : {AttributeKind::Width, AttributeKind::Span}) {
                if (const Attribute* a = tag.find(attribute))
                    AppendAttribute(m_written, *a);
            }
            m_written.append(u'>');
            appendTag(m_written);
            afterOpenTag(TagKind::Col);
        }
        return;
    }
    if (kind == TagKind::Br && m_block != Block::None && m_blockEmpty &&
        onlyClosesUntilBlockEnd(tag.end)) {
        // The suite's mark of an empty paragraph or cell: Word writes "&nbsp;" for the one
        // and nothing for the other.
        if (m_block == Block::Paragraph)
            emitText(u"&nbsp;");
        return;
    }
    if (kind == TagKind::U &&
        (m_lastWasLinkOpen ? underlineOnlyInsideLink(tag.end) : underlineOnlyAroundLink(tag.end))) {
        // Only the look of a link: Word gives links theirs by a style rule.
        m_underlines.push_back({true, 0, 0, {}, 0});
        return;
    }
    if (kind == TagKind::Font && tag.attributes.size() == 1 && tag.find(AttributeKind::Color) &&
        colourOnlyAroundLink(tag.end)) {
        // The colour of a link's look, which Word gives by a style rule.
        m_fonts.push_back({true, 0, 0, {}, 0});
        return;
    }

    // What the element is written as: <font> as a span, <strong> and <em> as <b> and <i>.
    // A name that holds the long s is written lower-cased and is none of these.
    const bool font = kind == TagKind::Font;
    TagKind outKind = kind;
    if (font)
        outKind = TagKind::Span;
    else if (kind == TagKind::Strong && tag.kind.exact)
        outKind = TagKind::B;
    else if (kind == TagKind::Em && tag.kind.exact)
        outKind = TagKind::I;
    const Block block = BlockOf(kind);
    const bool image = kind == TagKind::Img;
    const bool cell = block == Block::Cell;

    buildStyle(tag, font);

    QVarLengthArray<const Attribute*, 12> kept;
    for (const Attribute& a : tag.attributes) {
        if (IsDroppedEverywhere(a) || a.kind == AttributeKind::Style)
            continue;
        if (font)
            continue; // face, size and color are in the style now
        if (a.kind == AttributeKind::Align) {
            if (image) {
                if (EqualsFolded(a.value, "bottom") || EqualsFolded(a.value, "baseline"))
                    continue;
            } else if (block != Block::None || kind == TagKind::Div) {
                if (EqualsFolded(a.value, "left"))
                    continue;
                if (EqualsFolded(a.value, "justify")) {
                    AddDeclaration(m_style, u"text-align", u"justify");
                    continue;
                }
            }
        }
        if (image && (a.kind == AttributeKind::Name ||
                      ((a.kind == AttributeKind::Border || a.kind == AttributeKind::Hspace ||
                        a.kind == AttributeKind::Vspace) &&
                       a.value == u"0")))
            continue;
        if (a.kind == AttributeKind::Bgcolor && kind != TagKind::Body) {
            AddDeclaration(m_style, u"background", a.value);
            continue;
        }
        if (sheet && cell && a.kind == AttributeKind::Valign) {
            // Excel aligns cells by a style rule; the suite writes "bottom" on each.
            if (EqualsFolded(a.value, "bottom"))
                m_cellsAlignedToBottom = true;
            else
                AddDeclaration(m_style, u"vertical-align", a.value);
            continue;
        }
        kept.append(&a);
    }
    if (kind == TagKind::Span && kept.isEmpty() && m_style.isEmpty()) {
        m_spans.push_back({true, 0, 0, {}, 0});
        return;
    }
    if (font && m_style.isEmpty()) {
        m_fonts.push_back({true, 0, 0, {}, 0});
        return;
    }

    // A spreadsheet row takes the height its first cell gives.
    if (sheet && cell && m_rowPending && !m_pendingRow.contains(u" height="_s)) {
        if (const Attribute* height = tag.find(AttributeKind::Height)) {
            TextBuffer attribute;
            AppendAttribute(attribute, *height);
            m_pendingRow.insert(m_pendingRow.indexOf(u'>'), attribute.view());
        }
    }

    m_written.truncate(0);
    m_written.append(u'<');
    if (outKind != kind)
        m_written.append(outKind == TagKind::Span ? QStringView(u"span")
                         : outKind == TagKind::B  ? QStringView(u"b")
                                                  : QStringView(u"i"));
    else
        AppendLower(m_written, tag.name);
    for (const Attribute* a : kept) {
        if (a->kind == AttributeKind::Class)
            appendClass(a->value);
        else
            AppendAttribute(m_written, *a);
    }
    AppendStyle(m_written, m_style);
    m_written.append(u'>');

    const bool run = IsRun(outKind) && tag.kind.exact;
    if (run && continuesLastRun(m_written)) {
        // The same formatting again, right after the run closed: one run.
        pushRun(outKind, font, {false, 0, 0, m_lastClosedOpenTag, 0});
        return;
    }
    flushRow();
    m_tagStart = m_out.size();
    const qsizetype lastNonBlankBefore = m_lastNonBlank;
    appendTag(m_written);
    afterOpenTag(outKind);
    if (run)
        pushRun(outKind, font, {false, m_tagStart, m_emitted, keep(m_written), lastNonBlankBefore});
    if (kind == TagKind::A)
        m_lastWasLinkOpen = tag.find(AttributeKind::Href) != nullptr;
    if (block != Block::None) {
        m_block = block;
        m_blockEmpty = true;
        m_skipLeadingBlanks = true;
    }
    if (kind == TagKind::Pre)
        ++m_preDepth;
    if (sheet && kind == TagKind::Tr) {
        // Held back: the first cell may give the row its height.
        m_pendingRow.truncate(0);
        m_pendingRow.append(m_out.view().sliced(m_tagStart));
        truncate(m_tagStart, lastNonBlankBefore);
        m_rowPending = true;
    }
}

void Rewriter::handleClose(const Tag& tag) {
    const TagKind kind = tag.kind.kind;
    if (kind == TagKind::Sdfield || kind == TagKind::Colgroup ||
        (kind == TagKind::Col && m_source == OfficeSuiteSource::Document))
        return;
    if (kind == TagKind::Font)
        return closeWrapper(m_fonts, u"span");
    if (kind == TagKind::Span)
        return closeWrapper(m_spans, u"span");
    if (kind == TagKind::U)
        return closeWrapper(m_underlines, u"u");
    if (BlockOf(kind) != Block::None) {
        if (m_preDepth == 0) {
            qsizetype end = m_out.size();
            while (end > m_headroom && IsBlank(m_out[end - 1]))
                --end;
            m_out.truncate(end);
        }
        m_block = Block::None;
        m_skipLeadingBlanks = false;
    }
    if (kind == TagKind::Pre && m_preDepth > 0)
        --m_preDepth;
    // Written lower-cased, </strong> and </em> as </b> and </i>; the run it ends gives back
    // its open tag.
    TagKind outKind = kind;
    m_written.truncate(0);
    if (kind == TagKind::Strong && tag.kind.exact) {
        outKind = TagKind::B;
        m_written.append(u'b');
    } else if (kind == TagKind::Em && tag.kind.exact) {
        outKind = TagKind::I;
        m_written.append(u'i');
    } else {
        AppendLower(m_written, tag.name);
    }
    KeptTag openTag;
    if (const int run = tag.kind.exact ? OtherRunIndex(outKind) : -1;
        run >= 0 && !m_runs[size_t(run)].empty()) {
        openTag = m_runs[size_t(run)].back();
        m_runs[size_t(run)].pop_back();
    }
    emitClose(m_written, openTag);
}

OfficeSuiteBody Rewriter::run() {
    const qsizetype n = m_text.size();
    Tag tag;
    while (m_at < n) {
        const qsizetype lt = IndexOfNear(m_text, u'<', m_at);
        if (lt < 0) {
            emitText(m_text.sliced(m_at));
            break;
        }
        if (lt > m_at)
            emitText(m_text.sliced(m_at, lt - m_at));
        m_at = lt;
        if (lt + 3 < n && m_text[lt + 1] == u'!' && m_text[lt + 2] == u'-' &&
            m_text[lt + 3] == u'-') {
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
        if ((!opening && !closing) || !m_tags.parse(lt, tag)) {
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
        switch (tag.kind.kind) {
        case TagKind::Style:
            copyRawUntilClose(m_at, "</style");
            break;
        case TagKind::Script:
            copyRawUntilClose(m_at, "</script");
            break;
        case TagKind::Textarea:
            copyRawUntilClose(m_at, "</textarea");
            break;
        case TagKind::Title:
            copyRawUntilClose(m_at, "</title");
            break;
        default:
            break;
        }
    }
    flushRow();
    return {m_out.take(), m_cellsAlignedToBottom, std::move(m_renamedClasses)};
}

} // namespace

OfficeSuiteBody RewriteOfficeSuiteBody(QStringView body, OfficeSuiteSource source,
                                       qsizetype headroom) {
    return Rewriter(body, source, headroom).run();
}
