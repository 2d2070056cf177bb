#pragma once

#include <QStringView>
#include <QVarLengthArray>
#include <algorithm>
#include <vector>

// Reading the office suite's tags in place: names known by a table lookup instead of
// string comparisons, and a tag parser that stays linear on text whose tags never end.

// Letter case folded as Qt's case-insensitive comparisons fold it, for comparing with an
// ASCII word: the long s and the Kelvin sign count as "s" and "k"; no other character
// outside ASCII folds to an ASCII letter.
inline char16_t FoldAscii(char16_t c) {
    if (c >= u'A' && c <= u'Z')
        return char16_t(c + 32);
    if (c == 0x017F)
        return u's';
    if (c == 0x212A)
        return u'k';
    return c;
}

// `text` starts with the lower-case ASCII `word`, letter case aside.
inline bool StartsWithFolded(QStringView text, const char* word) {
    for (qsizetype i = 0; word[i]; ++i) {
        if (i >= text.size() || FoldAscii(text[i].unicode()) != char16_t(word[i]))
            return false;
    }
    return true;
}
// `text` equals the lower-case ASCII `word`, letter case aside.
template <size_t N> bool EqualsFolded(QStringView text, const char (&word)[N]) {
    return text.size() == qsizetype(N - 1) && StartsWithFolded(text, word);
}
// The first `c` at or after `from`, or -1: most are near, so the first few characters
// are looked at one by one before the vectorised search.
inline qsizetype IndexOfNear(QStringView text, char16_t c, qsizetype from) {
    const qsizetype near = std::min(text.size(), from + 32);
    for (qsizetype i = from; i < near; ++i) {
        if (text[i].unicode() == c)
            return i;
    }
    return near < text.size() ? text.indexOf(QChar(c), near) : -1;
}
// The first lower-case ASCII `word` at or after `from`, letter case aside, or -1.
qsizetype IndexOfFolded(QStringView text, qsizetype from, const char* word);
inline bool ContainsFolded(QStringView text, const char* word) {
    return IndexOfFolded(text, 0, word) >= 0;
}
// The first `word` (lower-case ASCII, starting with "<") at or after `from`, or -1.
qsizetype FindTagFolded(QStringView text, qsizetype from, const char* word);

enum class TagKind : quint8 {
    Other,
    A,
    B,
    Big,
    Body,
    Br,
    Col,
    Colgroup,
    Div,
    Em,
    Font,
    Heading,
    I,
    Img,
    Li,
    P,
    Pre,
    S,
    Script,
    Sdfield,
    Small,
    Span,
    Strike,
    Strong,
    Style,
    Sub,
    Sup,
    Td,
    Textarea,
    Th,
    Title,
    Tr,
    U,
};

enum class AttributeKind : quint8 {
    Other,
    Align,
    Bgcolor,
    Border,
    Class,
    Color,
    Dir,
    Face,
    Height,
    Href,
    Hspace,
    Lang,
    Name,
    Sdnum,
    Sdval,
    Size,
    Span,
    Style,
    Valign,
    Vspace,
    Width,
    XmlLang,
};

// The kind of a tag name, letter case aside. A name holding the long s equals its ASCII
// word only when letter case is ignored, not once lower-cased: `exact` is false then.
struct TagName {
    TagKind kind = TagKind::Other;
    bool exact = true;
};
TagName ClassifyTagName(QStringView name);
AttributeKind ClassifyAttributeName(QStringView name);

struct Attribute {
    QStringView name;
    QStringView value;
    AttributeKind kind = AttributeKind::Other;
    bool hasValue = false;
};

struct Tag {
    QStringView name;
    TagName kind;
    bool closing = false;
    QVarLengthArray<Attribute, 12> attributes;
    qsizetype end = 0; // just after ">"

    const Attribute* find(AttributeKind attribute) const {
        for (const Attribute& a : attributes) {
            if (a.kind == attribute)
                return &a;
        }
        return nullptr;
    }
    QStringView value(AttributeKind attribute) const {
        const Attribute* a = find(attribute);
        return a ? a->value : QStringView();
    }
};

// Parses the tags of one text. A tag that never ends is read up to the end of the text;
// the places where the reading of an attribute began are remembered, and a later tag that
// reaches one of them ends the same way, so text full of unfinished tags is read once or
// twice instead of once per "<".
class TagParser {
public:
    explicit TagParser(QStringView text) : m_text(text) {}

    // The tag at `at` ("<" then a letter, or "</" then a letter). False when it never ends
    // or a quoted value is never closed.
    bool parse(qsizetype at, Tag& tag);

private:
    bool fail();

    QStringView m_text;
    std::vector<bool> m_deadEnds;        // attribute starts from which no tag ends
    std::vector<qsizetype> m_attributes; // attribute starts of the tag being read
};
