/*
 * Finds runs of literal characters that every match of a pattern must contain and uses them to
 * narrow where in a text a match can begin. PatternReader reads the top-level sequence into Items,
 * each either one ASCII unit stored in lower case or an opaque step that records which barrier
 * candidates it could match. FindLiteralAnchors turns each run of two or more literal items into a
 * LiteralAnchor with the first candidate that nothing before the run can match, and PickAnchor
 * chooses among them by counting hits in samples of the text. AnchorScan then uses
 * FindFoldedLiteral, a case-folding search, to bound where a match can start and end.
 */
#include "common/LiteralAnchor.h"
#include "common/TextHelpers.h"

#include <algorithm>
#include <bitset>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The characters that may serve as barriers: those that end the pieces of markup the
// clean-ups look into (a tag, a rule, a quoted value).
constexpr char16_t BarrierCandidates[] = {u'>', u'<', u'}', u'{', u';', u'"', u'\''};
// Seven candidates, so a CandidateSet holds seven bits in the order of BarrierCandidates; that
// order is also the preference when a barrier is chosen.
constexpr size_t CandidateCount = std::size(BarrierCandidates);
// Which of the candidates a part of the pattern can match.
using CandidateSet = std::bitset<CandidateCount>;

CandidateSet CandidatesEqualTo(char16_t unit) {
    CandidateSet set;
    for (size_t i = 0; i < CandidateCount; ++i)
        set[i] = BarrierCandidates[i] == unit;
    return set;
}

// Inclusive range; e.g. [!-/] covers '"' and '\'' but none of the others.
CandidateSet CandidatesWithin(char16_t low, char16_t high) {
    CandidateSet set;
    for (size_t i = 0; i < CandidateCount; ++i)
        set[i] = BarrierCandidates[i] >= low && BarrierCandidates[i] <= high;
    return set;
}

// Only A to Z are folded, matching the ASCII-only literals.
char16_t FoldAscii(char16_t unit) {
    return unit >= u'A' && unit <= u'Z' ? char16_t(unit - u'A' + u'a') : unit;
}

// One step of the pattern: a single unit that must be there once, or anything else with
// the barrier candidates it can match.
struct Item {
    // True when the step is exactly this unit, once; unit is then its lower-case form.
    bool literal = false;
    char16_t unit = 0;
    // The candidates this step could consume, from which the barrier is chosen.
    CandidateSet matches;
};

Item Opaque(CandidateSet matches) {
    return Item{false, 0, matches};
}

Item Literal(char16_t unit) {
    // Beyond ASCII the literal search would not fold the way the engine does.
    if (unit >= 0x80)
        return Opaque(CandidateSet());
    // None of the candidates is a letter, so testing the unfolded unit gives the same set.
    return Item{true, FoldAscii(unit), CandidatesEqualTo(unit)};
}

// Reads the pattern's top-level sequence of items. Gives up (failed) on whatever it does
// not follow, rather than guess.
class PatternReader {
public:
    // Holds a reference, so the pattern must outlive the reader.
    explicit PatternReader(const QString& pattern) : m_in(pattern) {}

    struct Sequence {
        std::vector<Item> items;
        bool alternatives = false;
        CandidateSet matches;
    };

    // Succeeds only if the whole pattern was read; a stray ')' at top level stops sequence early
    // and fails here.
    bool read(Sequence& top) {
        top = sequence();
        return !m_failed && m_at == m_in.size();
    }

private:
    // Stops at ')' so that group() can check and consume it. Items after a '|' are still appended;
    // FindLiteralAnchors drops any sequence with alternatives.
    Sequence sequence() {
        Sequence out;
        while (m_at < m_in.size() && !m_failed) {
            const QChar c = m_in[m_at];
            if (c == u')')
                break;
            if (c == u'|') {
                out.alternatives = true;
                ++m_at;
                continue;
            }
            if (c == u'(') {
                group(out);
                continue;
            }
            Item item = atom();
            if (m_failed)
                break;
            // A repeated item may occur any number of times, so it is kept only for the candidates
            // it can match.
            if (quantifierFollows())
                item = Opaque(item.matches);
            out.matches |= item.matches;
            out.items.push_back(item);
        }
        return out;
    }

    // A group with neither alternatives nor repetition is just its items in sequence, so they are
    // spliced in and (?:ab)c still gives the run abc; otherwise the whole group is one opaque
    // step.
    void group(Sequence& out) {
        ++m_at;
        if (m_at < m_in.size() && m_in[m_at] == u'?') {
            if (m_at + 1 >= m_in.size() || m_in[m_at + 1] != u':') {
                m_failed = true; // look-around or a named group
                return;
            }
            m_at += 2;
        }
        const Sequence inner = sequence();
        if (m_failed || m_at >= m_in.size() || m_in[m_at] != u')') {
            m_failed = true;
            return;
        }
        ++m_at;
        out.matches |= inner.matches;
        if (inner.alternatives || quantifierFollows())
            out.items.push_back(Opaque(inner.matches));
        else
            out.items.insert(out.items.end(), inner.items.begin(), inner.items.end());
    }

    // '.' may match any candidate, ^ and $ match none, and a quantifier with nothing to repeat
    // gives up.
    Item atom() {
        const QChar c = m_in[m_at];
        switch (c.unicode()) {
        case u'[':
            return characterClass();
        case u'\\':
            return escape();
        case u'.':
            ++m_at;
            return Opaque(CandidateSet().set());
        case u'^':
        case u'$':
            ++m_at;
            return Opaque(CandidateSet());
        case u'*':
        case u'+':
        case u'?':
        case u'{':
            m_failed = true;
            return {};
        default:
            ++m_at;
            return Literal(c.unicode());
        }
    }

    // A unit written as an escape, or -1 when the escape is not one (m_at moved past it).
    int escapedUnit(QChar next) {
        // m_at is already past the escape letter, so hex digits are read from m_at; \x3b gives
        // 0x3b and moves m_at by two.
        switch (next.unicode()) {
        case u'n':
            return 0x0a;
        case u'r':
            return 0x0d;
        case u't':
            return 0x09;
        case u'f':
            return 0x0c;
        case u'v':
            return 0x0b;
        case u'x':
        case u'u': {
            const int digits = next == u'x' ? 2 : 4;
            if (m_at + digits > m_in.size())
                return -1;
            int value = 0;
            for (int i = 0; i < digits; ++i) {
                const int digit = HexDigitValue(m_in[m_at + i]);
                if (digit < 0)
                    return -1;
                value = value * 16 + digit;
            }
            m_at += digits;
            return value;
        }
        default:
            break;
        }
        // Escaped ASCII punctuation stands for itself, e.g. \; is ';'.
        if (next.unicode() < 0x80 && !next.isLetterOrNumber() && next != u'_')
            return next.unicode();
        return -1;
    }

    // "\d", "\w", "\s" and their opposites: the candidates they match, or nullopt.
    static std::optional<CandidateSet> SetEscape(QChar next) {
        // No candidate is a digit, word character or white space, so \d, \w and \s match none of
        // them and their opposites may match all.
        switch (next.unicode()) {
        case u'd':
        case u'w':
        case u's':
            return CandidateSet();
        case u'D':
        case u'W':
        case u'S':
            return CandidateSet().set();
        default:
            return std::nullopt;
        }
    }

    Item escape() {
        if (m_at + 1 >= m_in.size()) {
            m_failed = true;
            return {};
        }
        const QChar next = m_in[m_at + 1];
        m_at += 2;
        if (const auto set = SetEscape(next))
            return Opaque(*set);
        // Word boundaries consume nothing, so they can match no candidate.
        if (next == u'b' || next == u'B')
            return Opaque(CandidateSet());
        const int unit = escapedUnit(next);
        if (unit < 0) {
            m_failed = true; // back-references, control letters, unknown letters
            return {};
        }
        return Literal(char16_t(unit));
    }

    // One member of a class: a unit, or -2 with `set` filled in for a set escape.
    int classMember(CandidateSet& set) {
        const QChar c = m_in[m_at];
        if (c != u'\\') {
            ++m_at;
            return c.unicode();
        }
        if (m_at + 1 >= m_in.size())
            return -1;
        const QChar next = m_in[m_at + 1];
        m_at += 2;
        if (const auto escaped = SetEscape(next)) {
            set |= *escaped;
            return -2;
        }
        // Inside a class \b is backspace.
        if (next == u'b')
            return 0x08;
        return escapedUnit(next);
    }

    // Builds the candidates the class can match, then flips them for a negated class; e.g. [^<>]
    // can match every candidate but '<' and '>'.
    Item characterClass() {
        ++m_at;
        bool negated = false;
        if (m_at < m_in.size() && m_in[m_at] == u'^') {
            negated = true;
            ++m_at;
        }
        CandidateSet members;
        while (m_at < m_in.size() && m_in[m_at] != u']') {
            const int low = classMember(members);
            if (low == -1) {
                m_failed = true;
                return {};
            }
            if (low == -2)
                continue;
            if (m_at + 1 < m_in.size() && m_in[m_at] == u'-' && m_in[m_at + 1] != u']') {
                ++m_at;
                // A set escape at the end of a range reports -2 and fails below, so its set is not
                // kept.
                CandidateSet ignored;
                const int high = classMember(ignored);
                if (high < 0) {
                    m_failed = true;
                    return {};
                }
                members |= CandidatesWithin(char16_t(low), char16_t(high));
            } else {
                members |= CandidatesEqualTo(char16_t(low));
            }
        }
        if (m_at >= m_in.size()) {
            m_failed = true;
            return {};
        }
        ++m_at;
        return Opaque(negated ? ~members : members);
    }

    // Reads a quantifier after an atom, if there is one.
    bool quantifierFollows() {
        // Accepts *, +, ?, {n}, {n,} and {n,m}, each optionally lazy; {,3} or {a} fails the whole
        // read.
        if (m_at >= m_in.size())
            return false;
        const QChar c = m_in[m_at];
        if (c == u'*' || c == u'+' || c == u'?') {
            ++m_at;
        } else if (c == u'{') {
            qsizetype at = m_at + 1;
            const auto digits = [&] {
                const qsizetype start = at;
                while (at < m_in.size() && m_in[at].unicode() >= u'0' && m_in[at].unicode() <= u'9')
                    ++at;
                return at > start;
            };
            bool valid = digits();
            if (valid && at < m_in.size() && m_in[at] == u',') {
                ++at;
                digits();
            }
            if (!valid || at >= m_in.size() || m_in[at] != u'}') {
                m_failed = true; // a brace that is not a repetition: left to the engines
                return false;
            }
            m_at = at + 1;
        } else {
            return false;
        }
        if (m_at < m_in.size() && m_in[m_at] == u'?')
            ++m_at;
        return true;
    }

    const QString& m_in;
    qsizetype m_at = 0;
    bool m_failed = false;
};

// Compares folded.size() units from at; the caller keeps them inside the text.
bool FoldedAt(const char16_t* text, qsizetype at, QStringView folded) {
    for (qsizetype i = 0; i < folded.size(); ++i)
        if (FoldAscii(text[at + i]) != folded[i].unicode())
            return false;
    return true;
}

} // namespace

// Nothing when the pattern can't be read or has top-level alternatives, as then no literal must
// occur. Each run's barrier is the first candidate no earlier item can match. In <a [^>]*href the
// run "<a " opens the pattern and gets atMatchStart, and "href" gets '>' because the class can
// match every other candidate.
std::vector<LiteralAnchor> FindLiteralAnchors(const QString& pattern) {
    PatternReader::Sequence top;
    if (!PatternReader(pattern).read(top) || top.alternatives)
        return {};
    std::vector<LiteralAnchor> anchors;
    CandidateSet before;
    const std::vector<Item>& items = top.items;
    for (size_t i = 0; i < items.size();) {
        if (!items[i].literal) {
            before |= items[i].matches;
            ++i;
            continue;
        }
        LiteralAnchor anchor;
        anchor.atMatchStart = i == 0;
        for (size_t k = 0; k < CandidateCount; ++k) {
            if (!before[k]) {
                anchor.barrier = BarrierCandidates[k];
                break;
            }
        }
        for (; i < items.size() && items[i].literal; ++i) {
            anchor.folded += QChar(items[i].unit);
            before |= items[i].matches;
        }
        // Runs shorter than two units give no anchor, but their items still count toward later
        // barriers.
        if (anchor.folded.size() >= 2)
            anchors.push_back(anchor);
    }
    // Longest first; the stable sort keeps pattern order among runs of equal length, and
    // PickAnchor falls back to the front one.
    std::stable_sort(anchors.begin(), anchors.end(), [](const auto& a, const auto& b) {
        return a.folded.size() > b.folded.size();
    });
    return anchors;
}

// Lower-cases the text as it compares, so "ab" is found in "xAb" at 1. An empty literal is found
// at from when from is within the text; otherwise -1 means absent.
qsizetype FindFoldedLiteral(QStringView text, qsizetype from, QStringView folded) {
    const qsizetype length = folded.size();
    const qsizetype size = text.size();
    if (length == 0)
        return from <= size ? from : -1;
    const char16_t* units = reinterpret_cast<const char16_t*>(text.utf16());
    const char16_t first = folded.front().unicode();
    const char16_t last = folded.back().unicode();
    // An ASCII letter in lower case matches both cases once 0x20 is set in the unit; no
    // other unit becomes a lower-case letter that way.
    const char16_t firstFold = first >= u'a' && first <= u'z' ? 0x20 : 0;
    const char16_t lastFold = last >= u'a' && last <= u'z' ? 0x20 : 0;
    qsizetype at = from;
#if defined(__SSE2__)
    // Both ends of the literal compared eight positions at a time; only positions where
    // both agree are compared in full.
    const __m128i firstWanted = _mm_set1_epi16(short(first));
    const __m128i lastWanted = _mm_set1_epi16(short(last));
    const __m128i firstOr = _mm_set1_epi16(short(firstFold));
    const __m128i lastOr = _mm_set1_epi16(short(lastFold));
    // Runs while eight more positions keep the load of the last unit inside the text; the loop
    // below tests the rest, or everything when SSE2 is not available.
    for (; at + length - 1 + 8 <= size; at += 8) {
        const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + at));
        const __m128i tail =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + at + length - 1));
        const __m128i both =
            _mm_and_si128(_mm_cmpeq_epi16(_mm_or_si128(head, firstOr), firstWanted),
                          _mm_cmpeq_epi16(_mm_or_si128(tail, lastOr), lastWanted));
        // Each matching 16-bit lane sets two adjacent mask bits, so bit / 2 is the lane and both
        // bits are cleared together; lane 3 sets bits 6 and 7.
        unsigned mask = unsigned(_mm_movemask_epi8(both));
        while (mask) {
            const int bit = __builtin_ctz(mask);
            const qsizetype candidate = at + bit / 2;
            if (FoldedAt(units, candidate, folded))
                return candidate;
            mask &= ~(3u << bit);
        }
    }
#endif
    for (; at + length <= size; ++at) {
        // Only the first unit is tested before the full comparison.
        if (char16_t(units[at] | firstFold) == first && FoldedAt(units, at, folded))
            return at;
    }
    return -1;
}

// Reuses the last search while from lies between its start and the occurrence it found, or
// anywhere past its start when nothing was found, as the first occurrence at or after from is then
// unchanged. The part of a match before its occurrence can't hold the barrier, so no match starts
// at or before the last barrier before the first occurrence: "a>bcXY" with "xy" and '>' gives 2.
qsizetype AnchorScan::searchStart(qsizetype from) {
    const bool known =
        m_searchedFrom >= 0 && from >= m_searchedFrom && (m_occurrence < 0 || from <= m_occurrence);
    if (!known) {
        m_searchedFrom = from;
        m_occurrence = FindFoldedLiteral(m_text, from, m_anchor.folded);
        if (m_occurrence >= 0) {
            m_earliestStart = from;
            // A run that opens the pattern is where the match starts, so no earlier position can
            // be a start.
            if (m_anchor.atMatchStart) {
                m_earliestStart = m_occurrence;
            } else if (m_anchor.barrier) {
                const qsizetype last =
                    m_text.sliced(from, m_occurrence - from).lastIndexOf(QChar(m_anchor.barrier));
                if (last >= 0)
                    m_earliestStart = from + last + 1;
            }
        }
    }
    // -1 means the literal does not occur at or after from, so no match can.
    if (m_occurrence < 0)
        return -1;
    return std::max(from, m_earliestStart);
}

// The position just past the first barrier after the occurrence and before limit, or -1 without an
// occurrence, a barrier or a barrier in that stretch; an occurrence of "xy" at 4 with '>' at 9
// gives 10.
qsizetype AnchorScan::stretchEnd(qsizetype limit) const {
    if (m_occurrence < 0 || !m_anchor.barrier)
        return -1;
    const qsizetype from = m_occurrence + m_anchor.folded.size();
    if (from >= limit)
        return -1;
    const qsizetype at = m_text.sliced(from, limit - from).indexOf(QChar(m_anchor.barrier));
    return at < 0 ? -1 : from + at + 1;
}

// Counts overlapping hits of each usable anchor in samples of 16 384 units and keeps the fewest;
// on a tie the earlier, longer anchor stays. The step is at least the sample size, so samples
// never overlap: 100 000 units give samples at 0, 25 000, 50 000 and 75 000, while 40 000 units
// give three back-to-back samples covering the whole text.
const LiteralAnchor* PickAnchor(const std::vector<LiteralAnchor>& anchors, QStringView text) {
    constexpr qsizetype Samples = 4;
    constexpr qsizetype SampleSize = 16 * 1024;
    const LiteralAnchor* best = nullptr;
    qsizetype fewest = 0;
    for (const LiteralAnchor& anchor : anchors) {
        // An anchor without a barrier only says whether a match may still come.
        if (!anchor.atMatchStart && !anchor.barrier)
            continue;
        qsizetype count = 0;
        const qsizetype step = std::max<qsizetype>(text.size() / Samples, SampleSize);
        for (qsizetype start = 0; start < text.size(); start += step) {
            const QStringView sample =
                text.sliced(start, std::min(SampleSize, text.size() - start));
            for (qsizetype at = FindFoldedLiteral(sample, 0, anchor.folded); at >= 0;
                 at = FindFoldedLiteral(sample, at + 1, anchor.folded))
                ++count;
        }
        if (!best || count < fewest) {
            best = &anchor;
            fewest = count;
        }
    }
    // With no usable anchor the longest is returned, and nullptr only for an empty list.
    if (!best && !anchors.empty())
        best = &anchors.front();
    return best;
}
