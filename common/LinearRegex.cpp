/*
 * Lets a pattern written for the backtracking engine run on RE2 when both engines would give the
 * same matches and groups. Rewriter reads the pattern once and copies RE2's spelling of each piece
 * to its output. It keeps a stack of frames, one per open group, that tracks whether what has been
 * read can match the empty string, so a repetition of such a part is refused; any doubt ends in an
 * empty result. LinearSubject narrows the text to one byte per UTF-16 unit, giving every unit
 * beyond ASCII one of three kind bytes, and Compile builds RE2 in Latin-1 so each of those bytes
 * is one character. Because positions coincide, the byte offsets that find reports are unit
 * offsets.
 */
#include "common/LinearRegex.h"
#include "common/TextHelpers.h"

#include <QVarLengthArray>
#include <algorithm>
#include <re2/re2.h>
#include <vector>

namespace {

// The white space of the dialect beyond ASCII (the line and paragraph separators apart).
constexpr char16_t WideWhiteSpace[] = {0x00a0, 0x1680, 0x2000, 0x2001, 0x2002, 0x2003,
                                       0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009,
                                       0x200a, 0x202f, 0x205f, 0x3000, 0xfeff};

// A linear scan of the 17 listed units; KindByte only reaches it for units at or above 0x80.
bool IsWideWhiteSpace(char16_t unit) {
    return std::find(std::begin(WideWhiteSpace), std::end(WideWhiteSpace), unit) !=
           std::end(WideWhiteSpace);
}

bool IsLineSeparator(char16_t unit) {
    return unit == 0x2028 || unit == 0x2029;
}

// Maps a unit beyond ASCII to the byte for its kind; the two separators are not in WideWhiteSpace,
// so the order of the tests does not change the result.
char KindByte(char16_t unit) {
    if (IsLineSeparator(unit))
        return LinearSubject::LineSeparatorByte;
    if (IsWideWhiteSpace(unit))
        return LinearSubject::WhiteSpaceByte;
    return LinearSubject::OtherByte;
}

// RE2's braced hex form, e.g. 0x2d gives \x{2d}; writing class members this way keeps ']' or '-'
// from being read as class syntax.
QString HexEscape(char16_t unit) {
    return QStringLiteral("\\x{%1}").arg(unsigned(unit), 0, 16);
}

// Reads the pattern once and writes RE2's form of it. Gives up (returns "") on anything
// whose meaning RE2 does not share: look-around, back-references, braces that may or may
// not be a repetition, empty classes, escapes it reads otherwise, a repeated part that
// can match the empty string (the two engines record its groups differently), and
// characters beyond ASCII that would not stand for all units of their kind.
class Rewriter {
public:
    // Holds a reference, so the pattern must outlive the Rewriter; LinearPatternSyntax builds and
    // runs it within one expression.
    explicit Rewriter(const QString& pattern) : m_in(pattern) {}

    // Each handler moves m_at past what it read. A raw '{' or '}', or any unit beyond ASCII
    // outside a class, gives up, so counted repetitions never reach RE2.
    QString run() {
        m_frames.push_back({});
        while (m_at < m_in.size() && !m_failed) {
            const QChar c = m_in[m_at];
            if (c == u'\\')
                escapeOutsideClass();
            else if (c == u'[')
                characterClass();
            else if (c == u'(')
                openGroup();
            else if (c == u')')
                closeGroup();
            else if (c == u'|')
                alternative();
            else if (c == u'*' || c == u'+' || c == u'?')
                quantifier();
            else if (c == u'^' || c == u'$')
                atom(QString(c), true);
            else if (c == u'{' || c == u'}' || c.unicode() >= 0x80)
                m_failed = true;
            else
                atom(QString(c), false);
        }
        // The last item still has to be folded into the top frame; the frame count then refuses an
        // unclosed group, e.g. "(a" ends with two frames.
        commit();
        if (m_failed || m_frames.size() != 1)
            return QString();
        return m_out;
    }

private:
    // One per open group, plus one for the whole pattern. sequenceNullable: every item of the
    // current branch so far can match ""; anyBranchNullable: some earlier branch could.
    struct Frame {
        bool sequenceNullable = true;
        bool anyBranchNullable = false;
    };

    // Folds the last item into its frame once no quantifier can follow it; afterwards a quantifier
    // has no item to apply to and fails.
    void commit() {
        if (m_pendingKnown) {
            m_frames.back().sequenceNullable = m_frames.back().sequenceNullable && m_pending;
            m_pendingKnown = false;
        }
    }

    // Advances one unit; callers that pass a two-unit escape add the second. nullable marks
    // zero-width pieces such as ^, $ and \b, which may not be repeated.
    void atom(const QString& text, bool nullable) {
        commit();
        m_out += text;
        m_at += 1;
        m_pending = nullable;
        m_pendingKnown = true;
        m_afterQuantifier = false;
    }

    // Only escapes meaning the same in both engines pass: word boundaries, the listed classes and
    // control letters, ASCII hex codes and escaped ASCII punctuation. Anything else, such as \s or
    // the back-reference \1, gives up.
    void escapeOutsideClass() {
        if (m_at + 1 >= m_in.size()) {
            m_failed = true;
            return;
        }
        const QChar next = m_in[m_at + 1];
        const char16_t u = next.unicode();
        if (u == u'b' || u == u'B') {
            atom(QString(u'\\') + next, true);
            m_at += 1;
            return;
        }
        if (QStringLiteral("dDwWfnrt").contains(next)) {
            atom(QString(u'\\') + next, false);
            m_at += 1;
            return;
        }
        if (u == u'x' || u == u'u') {
            const int unit = readHexEscape();
            // Only ASCII codes are kept, since a wider unit appears in the subject only as its
            // kind byte; \x41 becomes \x{41}.
            if (unit < 0 || unit >= 0x80) {
                m_failed = true;
                return;
            }
            // Written out here instead of through atom because readHexEscape has already moved
            // m_at past the whole escape.
            commit();
            m_out += HexEscape(char16_t(unit));
            m_pending = false;
            m_pendingKnown = true;
            m_afterQuantifier = false;
            return;
        }
        // Escaped punctuation is the character itself in both engines.
        if (u < 0x80 && !next.isLetterOrNumber() && u != u'_') {
            atom(QString(u'\\') + next, false);
            m_at += 1;
            return;
        }
        m_failed = true;
    }

    // "\xHH" or "\uHHHH" at m_at; moves past it. -1 when the digits are not all there.
    int readHexEscape() {
        // m_at is on the backslash: "\x41" at 0 needs a size of at least 4, reads digits 2 and 3
        // and leaves m_at at 4. On failure m_at does not move.
        const int digits = m_in[m_at + 1] == u'x' ? 2 : 4;
        if (m_at + 2 + digits > m_in.size())
            return -1;
        int value = 0;
        for (int i = 0; i < digits; ++i) {
            const int digit = HexDigitValue(m_in[m_at + 2 + i]);
            if (digit < 0)
                return -1;
            value = value * 16 + digit;
        }
        m_at += 2 + digits;
        return value;
    }

    // One member of a class: a unit, or -2 for a set escape (already written to `ascii`).
    int classMember(QString& ascii) {
        const QChar c = m_in[m_at];
        if (c != u'\\') {
            m_at += 1;
            return c.unicode();
        }
        if (m_at + 1 >= m_in.size())
            return -1;
        const QChar next = m_in[m_at + 1];
        const char16_t u = next.unicode();
        // A set escape goes into the body as written and reports -2, so it cannot be either end of
        // a range.
        if (QStringLiteral("dDwW").contains(next)) {
            ascii += u'\\';
            ascii += next;
            m_at += 2;
            return -2;
        }
        if (u == u'x' || u == u'u')
            return readHexEscape();
        m_at += 2;
        switch (u) {
        case u'f':
            return 0x0c;
        case u'n':
            return 0x0a;
        case u'r':
            return 0x0d;
        case u't':
            return 0x09;
        default:
            break;
        }
        if (u < 0x80 && !next.isLetterOrNumber() && u != u'_')
            return u;
        // Any other escape, \s and \b among them, is -1, which the caller turns into failure.
        return -1;
    }

    // ASCII members are written as hex escapes, and wider ones are collected in wide and stand in
    // the class only as their kind byte, so the class tests the narrowed subject the way the
    // original tests the text.
    void characterClass() {
        commit();
        m_at += 1;
        QString body;
        bool negated = false;
        if (m_at < m_in.size() && m_in[m_at] == u'^') {
            negated = true;
            m_at += 1;
        }
        if (m_at < m_in.size() && m_in[m_at] == u']') {
            m_failed = true; // an empty class to one engine, a bracket to the other
            return;
        }
        std::vector<std::pair<int, int>> wide;
        while (m_at < m_in.size() && m_in[m_at] != u']') {
            const int low = classMember(body);
            if (low == -1) {
                m_failed = true;
                return;
            }
            if (low == -2)
                continue;
            int high = low;
            // A '-' just before ']' is a literal member. The end of a range is read into a
            // throwaway string, so a set escape there, as in [a-\d], returns -2 and fails.
            if (m_at + 1 < m_in.size() && m_in[m_at] == u'-' && m_in[m_at + 1] != u']') {
                m_at += 1;
                QString setEscape;
                high = classMember(setEscape);
                if (high < 0 || high < low) {
                    m_failed = true;
                    return;
                }
            }
            if (low >= 0x80) {
                wide.emplace_back(low, high);
            } else if (high >= 0x80) {
                m_failed = true;
                return;
            } else {
                body += HexEscape(char16_t(low));
                if (high != low)
                    body += u'-' + HexEscape(char16_t(high));
            }
        }
        // The pattern ended before ']'.
        if (m_at >= m_in.size()) {
            m_failed = true;
            return;
        }
        m_at += 1;
        if (!addWideKinds(wide, body))
            return;
        if (body.isEmpty()) {
            m_failed = true;
            return;
        }
        m_out += u'[';
        if (negated)
            m_out += u'^';
        m_out += body;
        m_out += u']';
        // A class always consumes one unit, so a quantifier may follow it.
        m_pending = false;
        m_pendingKnown = true;
        m_afterQuantifier = false;
    }

    // A kind of unit beyond ASCII must be in the class whole or not at all.
    bool addWideKinds(const std::vector<std::pair<int, int>>& wide, QString& body) {
        bool whiteSpace[std::size(WideWhiteSpace)] = {};
        bool separators[2] = {};
        for (const auto& [low, high] : wide) {
            for (int unit = low; unit <= high; ++unit) {
                if (IsLineSeparator(char16_t(unit))) {
                    separators[unit - 0x2028] = true;
                    continue;
                }
                const auto member =
                    std::find(std::begin(WideWhiteSpace), std::end(WideWhiteSpace), char16_t(unit));
                if (member == std::end(WideWhiteSpace)) {
                    m_failed = true;
                    return false;
                }
                whiteSpace[member - std::begin(WideWhiteSpace)] = true;
            }
        }
        const auto whole = [](const auto& present) {
            const qsizetype count = std::count(std::begin(present), std::end(present), true);
            return count == 0 ? 0 : count == qsizetype(std::size(present)) ? 1 : -1;
        };
        const int hasWhiteSpace = whole(whiteSpace);
        const int hasSeparators = whole(separators);
        if (hasWhiteSpace < 0 || hasSeparators < 0) {
            m_failed = true;
            return false;
        }
        if (hasWhiteSpace)
            body += HexEscape(uchar(LinearSubject::WhiteSpaceByte));
        if (hasSeparators)
            body += HexEscape(uchar(LinearSubject::LineSeparatorByte));
        return true;
    }

    // Only capturing groups and (?:...) are accepted; any other "(?" form, such as look-around or
    // a named group, gives up.
    void openGroup() {
        commit();
        m_afterQuantifier = false;
        if (m_at + 1 < m_in.size() && m_in[m_at + 1] == u'?') {
            if (m_at + 2 >= m_in.size() || m_in[m_at + 2] != u':') {
                m_failed = true;
                return;
            }
            m_out += QStringLiteral("(?:");
            m_at += 3;
        } else {
            m_out += u'(';
            m_at += 1;
        }
        m_frames.push_back({});
    }

    // A ')' with no open group gives up. The closed group can match "" if any branch can: the last
    // branch is still in sequenceNullable, earlier ones are in anyBranchNullable. For (a|) the
    // last branch is empty, so a following * fails.
    void closeGroup() {
        commit();
        if (m_frames.size() < 2) {
            m_failed = true;
            return;
        }
        const Frame frame = m_frames.back();
        m_frames.pop_back();
        m_out += u')';
        m_at += 1;
        m_pending = frame.anyBranchNullable || frame.sequenceNullable;
        m_pendingKnown = true;
        m_afterQuantifier = false;
    }

    // Records whether the branch just ended can match "", then starts the next branch as empty.
    void alternative() {
        commit();
        Frame& frame = m_frames.back();
        frame.anyBranchNullable = frame.anyBranchNullable || frame.sequenceNullable;
        frame.sequenceNullable = true;
        m_out += u'|';
        m_at += 1;
        m_afterQuantifier = false;
    }

    // Refused with no item before it (at the start, after '(' or '|'), after an item that can
    // match "", or right after another quantifier; so a** and a*+ give up while the lazy a*? is
    // copied whole.
    void quantifier() {
        if (!m_pendingKnown || m_pending || m_afterQuantifier) {
            m_failed = true;
            return;
        }
        const QChar q = m_in[m_at];
        m_out += q;
        m_at += 1;
        if (m_at < m_in.size() && m_in[m_at] == u'?') {
            m_out += u'?';
            m_at += 1;
        }
        // The repeated item stays pending, so its frame learns that a* or a? can match "" while a+
        // cannot.
        m_pending = q != u'+';
        m_afterQuantifier = true;
    }

    const QString& m_in;
    qsizetype m_at = 0;
    QString m_out;
    bool m_failed = false;
    // The bottom frame is the whole pattern.
    std::vector<Frame> m_frames;
    // The last item read, whose repetition may still follow: can it match ""?
    bool m_pending = false;
    // False at the start and after each commit, when no item is waiting for a quantifier.
    bool m_pendingKnown = false;
    // Set right after a quantifier so another cannot stack on it.
    bool m_afterQuantifier = false;
};

} // namespace

namespace {
// The bytes of the thread's last subject, kept for their memory: a clean-up hands RE2 one
// subject per step, and fresh memory for each costs a page fault per 4 KB.
thread_local QByteArray t_spareBytes;
} // namespace

// Reuses the memory of the thread's last subject and sizes it to one byte per unit.
LinearSubject::LinearSubject(const QString& text) : m_bytes(std::move(t_spareBytes)) {
    m_bytes.resize(text.size());
    const char16_t* from = reinterpret_cast<const char16_t*>(text.utf16());
    char* to = m_bytes.data();
    const qsizetype size = text.size();
    qsizetype i = 0;
    // Blocks of ASCII, the usual case, are narrowed without a test per unit.
    constexpr qsizetype Block = 16;
    // OR-ing the 16 units tests them at once, as any unit at or above 0x80 leaves such a bit in
    // the result. For 40 units the blocks cover 0 to 31 and the loop below does the last 8.
    for (; i + Block <= size; i += Block) {
        char16_t any = 0;
        for (qsizetype k = 0; k < Block; ++k)
            any |= from[i + k];
        if (any < 0x80) {
            for (qsizetype k = 0; k < Block; ++k)
                to[i + k] = char(from[i + k]);
            continue;
        }
        // A block holding any wider unit is mapped unit by unit.
        for (qsizetype k = 0; k < Block; ++k) {
            const char16_t unit = from[i + k];
            to[i + k] = unit < 0x80 ? char(unit) : KindByte(unit);
        }
    }
    for (; i < size; ++i) {
        const char16_t unit = from[i];
        to[i] = unit < 0x80 ? char(unit) : KindByte(unit);
    }
}

// Keeps whichever buffer is larger, so the spare grows to the largest subject the thread has
// built.
LinearSubject::~LinearSubject() {
    // A subject of one thread may end on another only if handed over, which nothing does.
    if (m_bytes.capacity() > t_spareBytes.capacity())
        t_spareBytes = std::move(m_bytes);
}

// An empty result means the pattern has to stay with the backtracking engine.
QString LinearPatternSyntax(const QString& translatedPattern) {
    return Rewriter(translatedPattern).run();
}

LinearRegex::LinearRegex(std::unique_ptr<re2::RE2> engine) : m_engine(std::move(engine)) {}
LinearRegex::~LinearRegex() = default;

// Latin-1 makes each subject byte one character, so the kind bytes 0x80, 0x81 and 0xa0 are single
// characters for the \x{..} members the Rewriter writes. dot_nl lets '.' match '\n' too. A group
// count other than expectedGroups gives nullptr, so group numbers line up for the caller.
std::unique_ptr<LinearRegex> LinearRegex::Compile(const QString& translatedPattern, bool ignoreCase,
                                                  int expectedGroups) {
    const QString syntax = LinearPatternSyntax(translatedPattern);
    if (syntax.isEmpty())
        return nullptr;
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingLatin1);
    options.set_case_sensitive(!ignoreCase);
    options.set_dot_nl(true);
    options.set_log_errors(false);
    auto engine = std::make_unique<RE2>(syntax.toStdString(), options);
    if (!engine->ok() || engine->NumberOfCapturingGroups() != expectedGroups)
        return nullptr;
    return std::unique_ptr<LinearRegex>(new LinearRegex(std::move(engine)));
}

// Group 0 is the whole match, so spans needs room for 2 * wantedGroups values; pointers into the
// bytes become unit positions by subtracting the start.
bool LinearRegex::find(const LinearSubject& subject, qsizetype offset, int wantedGroups,
                       qsizetype* spans) const {
    const QByteArray& bytes = subject.bytes();
    const re2::StringPiece text(bytes.constData(), size_t(bytes.size()));
    // Up to 16 groups need no heap memory.
    QVarLengthArray<re2::StringPiece, 16> groups(wantedGroups);
    if (!m_engine->Match(text, size_t(offset), size_t(bytes.size()), RE2::UNANCHORED, groups.data(),
                         wantedGroups))
        return false;
    for (int i = 0; i < wantedGroups; ++i) {
        // A null piece is a group that took no part in the match.
        if (groups[i].data() == nullptr) {
            spans[2 * i] = spans[2 * i + 1] = -1;
            continue;
        }
        // E.g. a group over bytes 5 to 7 gives start 5 and end 8.
        spans[2 * i] = groups[i].data() - bytes.constData();
        spans[2 * i + 1] = spans[2 * i] + qsizetype(groups[i].size());
    }
    return true;
}
