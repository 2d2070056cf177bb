#pragma once

#include <QString>
#include <QStringView>
#include <vector>

// A piece of plain text that every match of a pattern contains, found by reading the
// pattern: a search can jump to its next occurrence instead of trying every start on the
// way. Most clean-up steps look for a few hundred tags among hundreds of thousands; the
// engine's own attempt at every "<" of a 20 MB text was most of a step's time.
struct LiteralAnchor {
    // ASCII, letters in lower case; the text is compared without regard to ASCII case,
    // which finds every occurrence a case-sensitive pattern could use, and a few more.
    QString folded;
    // The match starts where the literal starts.
    bool atMatchStart = false;
    // A character that no part of the pattern before the literal can match (0: none), so a
    // match containing an occurrence starts after the last such character before it.
    char16_t barrier = 0;
};

// The anchors of a pattern of the scripting runtime's dialect, longest first; none when
// the pattern has a form this reading does not follow (alternatives at the top, look-around,
// back-references...), which only costs the jump, never a match.
std::vector<LiteralAnchor> FindLiteralAnchors(const QString& pattern);

// The first position at or after `from` where `folded` (lower-case ASCII) stands, ASCII
// letters of the text compared without regard to case; -1 when there is none.
qsizetype FindFoldedLiteral(QStringView text, qsizetype from, QStringView folded);

// Where the search for a match starting at or after `from` can begin: the anchor's next
// occurrence bounds it. Remembers the last occurrence found, so a search that moves
// forward in small steps reads the text once.
class AnchorScan {
public:
    AnchorScan(const LiteralAnchor& anchor, QStringView text) : m_anchor(anchor), m_text(text) {}
    // -1: no match starts at or after `from`.
    qsizetype searchStart(qsizetype from);
    // Just after the first barrier that follows the occurrence found last, looking no
    // further than `limit`; -1 when there is none. A match that ends by then, or an attempt
    // that fails before, usually lies within the tag or rule that holds the occurrence.
    qsizetype stretchEnd(qsizetype limit) const;

private:
    const LiteralAnchor& m_anchor;
    QStringView m_text;
    // The first occurrence at or after m_searchedFrom (-1: none), and where a match that
    // contains it may start at the earliest.
    qsizetype m_searchedFrom = -1;
    qsizetype m_occurrence = -1;
    qsizetype m_earliestStart = 0;
};

// The anchor that occurs least often in a few samples of the text (nullptr when there are
// no anchors): the fewer the stops, the fewer attempts of the engine.
const LiteralAnchor* PickAnchor(const std::vector<LiteralAnchor>& anchors, QStringView text);
