/*
 * Classifies tag and attribute names by packing up to eight case-folded ASCII letters into one
 * 64-bit number and switching on it, and reads one tag at a time in place with TagParser, whose
 * names and values are views into the text, so the text must outlive each Tag. A failed parse
 * records the attribute starts it passed, and a later parse reaching one fails at once.
 */
#include "conversion/OfficeSuiteTags.h"

#include <QChar>
#include <cstring>

namespace {

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f';
}

bool IsNameChar(QChar c) {
    return c.isLetterOrNumber() || c == u'-' || c == u'_' || c == u':' || c == u'.';
}

// The name folded to lower-case ASCII and packed into one number, one byte a letter, when
// it is short enough to be one of ours and folds to ASCII at all; else 0.
constexpr quint64 Pack(const char* word) {
    // Byte i of the word lands in bits 8i to 8i+7, so "br" packs as 'b' plus 'r' shifted by eight;
    // eight-letter words such as "colgroup" and "xml:lang" still fit, and constexpr lets the
    // results serve as case labels.
    quint64 packed = 0;
    for (int i = 0; word[i]; ++i)
        packed |= quint64(quint8(word[i])) << (8 * i);
    return packed;
}

// Packs as Pack does after folding, so "SPAN" and "ſpan" both reach the case for "span"; since
// every listed word is non-empty, the 0 returned for unusable names falls to the default.
quint64 PackFolded(QStringView name) {
    if (name.isEmpty() || name.size() > 8)
        return 0;
    quint64 packed = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = FoldAscii(name[i].unicode());
        // A NUL would add no bits and make "a\0" pack like "a", so it is rejected along with
        // anything outside ASCII.
        if (c >= 128 || c == 0)
            return 0;
        packed |= quint64(c) << (8 * i);
    }
    return packed;
}

TagKind TagKindOf(quint64 packed) {
    switch (packed) {
    case Pack("a"):
        return TagKind::A;
    case Pack("b"):
        return TagKind::B;
    case Pack("big"):
        return TagKind::Big;
    case Pack("body"):
        return TagKind::Body;
    case Pack("br"):
        return TagKind::Br;
    case Pack("col"):
        return TagKind::Col;
    case Pack("colgroup"):
        return TagKind::Colgroup;
    case Pack("div"):
        return TagKind::Div;
    case Pack("em"):
        return TagKind::Em;
    case Pack("font"):
        return TagKind::Font;
    case Pack("h1"):
    case Pack("h2"):
    case Pack("h3"):
    case Pack("h4"):
    case Pack("h5"):
    case Pack("h6"):
        return TagKind::Heading;
    case Pack("i"):
        return TagKind::I;
    case Pack("img"):
        return TagKind::Img;
    case Pack("li"):
        return TagKind::Li;
    case Pack("p"):
        return TagKind::P;
    case Pack("pre"):
        return TagKind::Pre;
    case Pack("s"):
        return TagKind::S;
    case Pack("script"):
        return TagKind::Script;
    case Pack("sdfield"):
        return TagKind::Sdfield;
    case Pack("small"):
        return TagKind::Small;
    case Pack("span"):
        return TagKind::Span;
    case Pack("strike"):
        return TagKind::Strike;
    case Pack("strong"):
        return TagKind::Strong;
    case Pack("style"):
        return TagKind::Style;
    case Pack("sub"):
        return TagKind::Sub;
    case Pack("sup"):
        return TagKind::Sup;
    case Pack("td"):
        return TagKind::Td;
    case Pack("textarea"):
        return TagKind::Textarea;
    case Pack("th"):
        return TagKind::Th;
    case Pack("title"):
        return TagKind::Title;
    case Pack("tr"):
        return TagKind::Tr;
    case Pack("u"):
        return TagKind::U;
    default:
        return TagKind::Other;
    }
}

} // namespace

// Only the text side is folded, so `word` must be lower-case ASCII; testing the first character
// before the full comparison keeps most positions to one check.
qsizetype IndexOfFolded(QStringView text, qsizetype from, const char* word) {
    for (qsizetype at = from; at < text.size(); ++at) {
        if (FoldAscii(text[at].unicode()) == char16_t(word[0]) &&
            StartsWithFolded(text.sliced(at), word))
            return at;
    }
    return -1;
}

qsizetype FindTagFolded(QStringView text, qsizetype from, const char* word) {
    // Only positions holding "<" are tried, found with IndexOfNear; the match is a prefix test, so
    // whatever follows the word is not checked here.
    for (qsizetype at = IndexOfNear(text, u'<', from); at >= 0;
         at = IndexOfNear(text, u'<', at + 1)) {
        if (StartsWithFolded(text.sliced(at), word))
            return at;
    }
    return -1;
}

TagName ClassifyTagName(QStringView name) {
    TagName result;
    result.kind = TagKindOf(PackFolded(name));
    // Only a known name can have exact cleared: it becomes false when the name holds 0x017F, which
    // folds to "s" here but stays a different letter once lower-cased.
    if (result.kind != TagKind::Other) {
        for (QChar c : name)
            result.exact = result.exact && c.unicode() != 0x017F;
    }
    return result;
}

AttributeKind ClassifyAttributeName(QStringView name) {
    switch (PackFolded(name)) {
    case Pack("align"):
        return AttributeKind::Align;
    case Pack("bgcolor"):
        return AttributeKind::Bgcolor;
    case Pack("border"):
        return AttributeKind::Border;
    case Pack("class"):
        return AttributeKind::Class;
    case Pack("color"):
        return AttributeKind::Color;
    case Pack("dir"):
        return AttributeKind::Dir;
    case Pack("face"):
        return AttributeKind::Face;
    case Pack("height"):
        return AttributeKind::Height;
    case Pack("href"):
        return AttributeKind::Href;
    case Pack("hspace"):
        return AttributeKind::Hspace;
    case Pack("lang"):
        return AttributeKind::Lang;
    case Pack("name"):
        return AttributeKind::Name;
    case Pack("sdnum"):
        return AttributeKind::Sdnum;
    case Pack("sdval"):
        return AttributeKind::Sdval;
    case Pack("size"):
        return AttributeKind::Size;
    case Pack("span"):
        return AttributeKind::Span;
    case Pack("style"):
        return AttributeKind::Style;
    case Pack("valign"):
        return AttributeKind::Valign;
    case Pack("vspace"):
        return AttributeKind::Vspace;
    case Pack("width"):
        return AttributeKind::Width;
    case Pack("xml:lang"):
        return AttributeKind::XmlLang;
    default:
        return AttributeKind::Other;
    }
}

bool TagParser::fail() {
    // The dead-end table is allocated on the first failure only, one flag per position plus one,
    // so parses that never fail cost no memory; every attribute start of this tag is marked, since
    // a later tag may enter the same run at any of them.
    if (m_deadEnds.empty())
        m_deadEnds.resize(size_t(m_text.size()) + 1);
    for (const qsizetype at : m_attributes)
        m_deadEnds[size_t(at)] = true;
    m_attributes.clear();
    return false;
}

bool TagParser::parse(qsizetype at, Tag& tag) {
    const QStringView text = m_text;
    const qsizetype n = text.size();
    qsizetype i = at + 1;
    // Precondition: `at` holds "<" and is not the last character, since text[at + 1] is read
    // unchecked.
    tag.closing = text[i] == u'/';
    if (tag.closing)
        ++i;
    const qsizetype nameStart = i;
    while (i < n && IsNameChar(text[i]))
        ++i;
    tag.name = text.sliced(nameStart, i - nameStart);
    tag.attributes.clear();
    // A "<" without a following name character fails without marking dead ends, since no attribute
    // was read.
    if (tag.name.isEmpty())
        return false;
    tag.kind = ClassifyTagName(tag.name);
    m_attributes.clear();
    while (true) {
        // Slashes are skipped like blanks, so "<br/>" ends at its ">" and a "/" between attributes
        // is ignored.
        while (i < n && (IsBlank(text[i].unicode()) || text[i] == u'/'))
            ++i;
        if (i >= n)
            return fail();
        if (text[i] == u'>') {
            tag.end = i + 1;
            return true;
        }
        // From here on the reading depends on `i` alone.
        m_attributes.push_back(i);
        // Reaching a start where an earlier tag failed means this one fails the same way, so the
        // rest of the text is not read again.
        if (!m_deadEnds.empty() && m_deadEnds[size_t(i)])
            return fail();
        Attribute attribute;
        const qsizetype attributeStart = i;
        while (i < n && !IsBlank(text[i].unicode()) && text[i] != u'=' && text[i] != u'>' &&
               text[i] != u'/')
            ++i;
        // Only "=" can stop the name at its first character, since blanks, "/" and ">" were
        // consumed above; in "<p =x>" the name is "=" and "x" becomes a second attribute without
        // value.
        if (i == attributeStart)
            ++i; // a stray "=": taken as a name of its own
        attribute.name = text.sliced(attributeStart, i - attributeStart);
        attribute.kind = ClassifyAttributeName(attribute.name);
        qsizetype j = i;
        while (j < n && IsBlank(text[j].unicode()))
            ++j;
        if (j < n && text[j] == u'=') {
            ++j;
            while (j < n && IsBlank(text[j].unicode()))
                ++j;
            if (j >= n)
                return fail();
            attribute.hasValue = true;
            // A quoted value runs to the next same quote, whatever lies between, ">" included; an
            // unquoted one stops at a blank or ">" but keeps "/", so href=a/b stays whole.
            if (text[j] == u'"' || text[j] == u'\'') {
                const qsizetype close = text.indexOf(text[j], j + 1);
                if (close < 0)
                    return fail();
                attribute.value = text.sliced(j + 1, close - j - 1);
                i = close + 1;
            } else {
                const qsizetype valueStart = j;
                while (j < n && !IsBlank(text[j].unicode()) && text[j] != u'>')
                    ++j;
                attribute.value = text.sliced(valueStart, j - valueStart);
                i = j;
            }
        }
        tag.attributes.append(attribute);
    }
}
