#include "common/RegExp.h"

#include "common/LargeBuffers.h"
#include "common/LinearRegex.h"
#include "common/LiteralAnchor.h"
#include "common/PatternTranslation.h"
#include "common/ScriptError.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <QHash>
#include <QVarLengthArray>
#include <algorithm>
#include <cstring>
#include <optional>

// A compiled pattern, shared by every RegExp of the thread that uses the same pattern
// and flags. Compiling is the costly part; matching keeps no state in it. Patterns that
// RE2 can also run get both engines: the compiled backtracking code is several times
// faster per match, and RE2 takes over a search whenever one attempt would look further
// than a short reach past its start, so that no text makes them slower than linear. The
// backtracking engine alone keeps those with look-around or back-references.
class CompiledPattern {
public:
    pcre2_code_16* code = nullptr;
    quint32 captureCount = 0;
    std::unique_ptr<LinearRegex> linear;
    // The compiled code can stop at a reach's end and say that it got there.
    bool reachLimited = false;
    // ... and can find the groups of a match whose span is known ("$", "\b" and "\B"
    // could read the cut as the text's end).
    bool groupsWithinSpan = false;
    // Whether a search from an offset looks at the text before it ("\b", "\B", "^",
    // look-behind): such a pattern cannot replace within the text it reads.
    bool readsBeforeItsStart = true;
    // The same pattern compiled anchored: the compiled code takes no anchoring at match
    // time (the interpreter would run instead).
    pcre2_code_16* anchoredCode = nullptr;
    // Literals every match contains, which let a search within reaches skip the text
    // where no match can start.
    std::vector<LiteralAnchor> anchors;
    ~CompiledPattern() {
        pcre2_code_free_16(anchoredCode);
        pcre2_code_free_16(code);
    }
};

namespace {

// Large texts are normal input: a lazy scan over 20 MB takes tens of millions of engine
// steps, so the limits sit far above the library's defaults. They still exist so that a
// runaway pattern ends in an error instead of a hang or a crash.
constexpr uint32_t MatchLimit = 4000000000u;
constexpr uint32_t HeapLimitKiB = 1024u * 1024u;
constexpr size_t JitStackStart = 64 * 1024;
constexpr size_t JitStackMax = 256 * 1024 * 1024;
constexpr int CacheCapacity = 512;

// How far past its start a search on the backtracking engine may look when RE2 can take
// over. An attempt inside such a reach reads at most the reach, so the worst text (runs of
// openers that each read to the run's end and fail there) costs about the reach per unit
// of text, whatever its length; at 256 units that stays near the cost of RE2 alone. Real
// markup rarely has a tag or rule longer than this, so RE2, slower per match, is seldom
// needed.
constexpr qsizetype DefaultReach = 256;
// Within a reach, backtracking into groups is also bounded: past this many engine steps
// per unit of the reach, RE2 takes the search.
constexpr uint32_t ReachStepsPerUnit = 64;
// An attempt that runs into the reach at the search's start is tried once more with a
// reach this many times longer before RE2 takes over: a comment or a fallback block of a
// few hundred units is common in real markup, and RE2 first needs a narrowed copy of the
// whole text. A longer reach that does not end in a match longer than the short reach
// (a failure, a limit, a match found further on) counts against a small allowance per
// search, so that no text makes it a habit.
constexpr qsizetype LongReachFactor = 16;
constexpr int LongReachAllowance = 4;
// After this many searches an anchor must have skipped 16 units per search on average.
constexpr qsizetype AnchorTrial = 64;
thread_local qsizetype t_reach = DefaultReach;

struct MatchResources {
    pcre2_match_context_16* context = nullptr;
    pcre2_match_context_16* reachContext = nullptr;
    pcre2_jit_stack_16* jitStack = nullptr;
    qsizetype reachLimitFor = -1;
    MatchResources() {
        context = pcre2_match_context_create_16(nullptr);
        jitStack = pcre2_jit_stack_create_16(JitStackStart, JitStackMax, nullptr);
        pcre2_set_match_limit_16(context, MatchLimit);
        pcre2_set_depth_limit_16(context, MatchLimit);
        pcre2_set_heap_limit_16(context, HeapLimitKiB);
        pcre2_jit_stack_assign_16(context, nullptr, jitStack);
        reachContext = pcre2_match_context_copy_16(context);
    }
    ~MatchResources() {
        pcre2_jit_stack_free_16(jitStack);
        pcre2_match_context_free_16(reachContext);
        pcre2_match_context_free_16(context);
    }
    // The context for searches within one reach, its step limit set for the reach.
    pcre2_match_context_16* forReach(qsizetype reach) {
        if (reach != reachLimitFor) {
            const qsizetype steps = qMax<qsizetype>(reach, 64) * ReachStepsPerUnit;
            pcre2_set_match_limit_16(reachContext, uint32_t(qMin<qsizetype>(steps, MatchLimit)));
            reachLimitFor = reach;
        }
        return reachContext;
    }
};

MatchResources& ThreadMatchResources() {
    thread_local MatchResources resources;
    return resources;
}

// Whether the pattern has "\b", "\B", "^" or a look-behind outside a character class.
bool ReadsBeforeItsStart(const QString& pattern) {
    bool inClass = false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c == u'\\' && i + 1 < pattern.size()) {
            const QChar next = pattern[++i];
            if (!inClass && (next == u'b' || next == u'B'))
                return true;
        } else if (c == u'[') {
            inClass = true;
        } else if (c == u']') {
            inClass = false;
        } else if (!inClass && (c == u'^' || (c == u'(' && pattern.mid(i + 1, 2) == u"?<"))) {
            return true;
        }
    }
    return false;
}

// Whether the pattern has "$", "\b", "\B", "\z" or "\Z" outside a character class.
bool TestsTheEnd(const QString& pattern) {
    bool inClass = false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c == u'\\' && i + 1 < pattern.size()) {
            const QChar next = pattern[++i];
            if (!inClass && QStringView(u"bBzZ").contains(next))
                return true;
        } else if (c == u'[') {
            inClass = true;
        } else if (c == u']') {
            inClass = false;
        } else if (c == u'$' && !inClass) {
            return true;
        }
    }
    return false;
}

using PatternCache = QHash<QString, std::shared_ptr<const CompiledPattern>>;

std::shared_ptr<const CompiledPattern> Compile(const QString& pattern, bool ignoreCase,
                                               bool multiLine, bool backtrackingOnly) {
    thread_local PatternCache cache;
    const QString key = QString(QChar(ignoreCase ? u'i' : u'-')) + QChar(multiLine ? u'm' : u'-') +
                        QChar(backtrackingOnly ? u'b' : u'-') + pattern;
    if (auto found = cache.constFind(key); found != cache.constEnd())
        return *found;

    uint32_t options =
        PCRE2_ALT_BSUX | PCRE2_ALLOW_EMPTY_CLASS | PCRE2_MATCH_UNSET_BACKREF | PCRE2_DOTALL;
    if (ignoreCase)
        options |= PCRE2_CASELESS;
    options |= multiLine ? PCRE2_MULTILINE : PCRE2_DOLLAR_ENDONLY;

    const QString translated = TranslatePattern(pattern);
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    auto compiled = std::make_shared<CompiledPattern>();
    compiled->code = pcre2_compile_16(reinterpret_cast<PCRE2_SPTR16>(translated.utf16()),
                                      static_cast<PCRE2_SIZE>(translated.size()), options,
                                      &errorCode, &errorOffset, nullptr);
    if (!compiled->code) {
        PCRE2_UCHAR16 message[256];
        pcre2_get_error_message_16(errorCode, message, 256);
        throw ScriptError(ScriptErrorNumber::RegexSyntax,
                          QStringLiteral("Syntax error in regular expression (%1 at %2)")
                              .arg(QString::fromUtf16(reinterpret_cast<char16_t*>(message)))
                              .arg(errorOffset));
    }
    pcre2_pattern_info_16(compiled->code, PCRE2_INFO_CAPTURECOUNT, &compiled->captureCount);
    compiled->readsBeforeItsStart = ReadsBeforeItsStart(translated);
    // The backtracking engine has checked the syntax and counted the groups; RE2 reads
    // "^" and "$" of multi-line patterns its own way, so those stay.
    if (!multiLine && !backtrackingOnly)
        compiled->linear =
            LinearRegex::Compile(translated, ignoreCase, int(compiled->captureCount));
    // Without JIT the interpreter still gives the same results, only slower; a pattern
    // that RE2 also runs then stays with RE2 alone.
    if (!compiled->linear)
        pcre2_jit_compile_16(compiled->code, PCRE2_JIT_COMPLETE);
    else
        compiled->reachLimited =
            pcre2_jit_compile_16(compiled->code, PCRE2_JIT_COMPLETE | PCRE2_JIT_PARTIAL_HARD) == 0;
    if (compiled->reachLimited)
        compiled->anchors = FindLiteralAnchors(pattern);
    if (compiled->reachLimited && !TestsTheEnd(translated)) {
        compiled->anchoredCode =
            pcre2_compile_16(reinterpret_cast<PCRE2_SPTR16>(translated.utf16()),
                             static_cast<PCRE2_SIZE>(translated.size()), options | PCRE2_ANCHORED,
                             &errorCode, &errorOffset, nullptr);
        compiled->groupsWithinSpan =
            compiled->anchoredCode &&
            pcre2_jit_compile_16(compiled->anchoredCode, PCRE2_JIT_COMPLETE) == 0;
    }

    if (cache.size() >= CacheCapacity)
        cache.clear();
    cache.insert(key, compiled);
    return compiled;
}

// Runs the pattern once from `offset`; false when nothing matches. Limits become errors.
// Only the first `wantedGroups` spans (the whole match counting as one) are filled in.
class Matcher {
public:
    Matcher(const CompiledPattern& pattern, const QString& subject, quint32 wantedGroups)
        : m_pattern(pattern), m_subject(subject),
          m_wantedGroups(qMin(wantedGroups, pattern.captureCount + 1)),
          m_spans(2 * qsizetype(m_wantedGroups)) {}
    ~Matcher() { pcre2_match_data_free_16(m_data); }
    Matcher(const Matcher&) = delete;
    Matcher& operator=(const Matcher&) = delete;

    bool find(qsizetype offset) {
        if (m_pattern.linear) {
            qsizetype from = offset;
            if (m_pattern.reachLimited && t_reach > 0) {
                if (const std::optional<bool> found = findWithinReach(from, t_reach))
                    return *found;
            }
            if (!m_linearSubject)
                m_linearSubject.emplace(m_subject);
            if (m_wantedGroups > 1 && m_pattern.groupsWithinSpan) {
                // RE2 finds where the match lies with its fast scans alone; its search for
                // the groups is far slower over a long match than one attempt of the
                // compiled code held to that span.
                if (!m_pattern.linear->find(*m_linearSubject, from, 1, m_spans.data()))
                    return false;
                if (groupsWithinSpan(m_spans[0], m_spans[1]))
                    return true;
            }
            return m_pattern.linear->find(*m_linearSubject, from, int(m_wantedGroups),
                                          m_spans.data());
        }
        MatchResources& resources = ThreadMatchResources();
        int rc = match(offset, m_subject.size(), 0, resources.context);
        if (rc == PCRE2_ERROR_JIT_STACKLIMIT) {
            // The interpreter keeps its backtracking frames on the heap, which allows far
            // deeper searches than the machine stack of the compiled code.
            rc = match(offset, m_subject.size(), PCRE2_NO_JIT, resources.context);
        }
        if (rc == PCRE2_ERROR_NOMATCH)
            return false;
        if (rc < 0) {
            PCRE2_UCHAR16 message[256];
            pcre2_get_error_message_16(rc, message, 256);
            throw ScriptError(ScriptErrorNumber::OutOfStack,
                              QStringLiteral("Regular expression too complex for this text (%1)")
                                  .arg(QString::fromUtf16(reinterpret_cast<char16_t*>(message))));
        }
        copySpans();
        return true;
    }

    qsizetype start() const { return m_spans[0]; }
    qsizetype end() const { return m_spans[1]; }
    quint32 groupCount() const { return m_pattern.captureCount; }
    // An unset group reads as an empty view.
    QStringView group(quint32 index) const {
        const qsizetype from = m_spans[2 * index];
        if (from < 0)
            return {};
        return QStringView(m_subject).mid(from, m_spans[2 * index + 1] - from);
    }

private:
    pcre2_match_data_16* matchData() {
        if (!m_data)
            m_data = pcre2_match_data_create_from_pattern_16(m_pattern.code, nullptr);
        return m_data;
    }

    int match(qsizetype offset, qsizetype length, uint32_t options,
              pcre2_match_context_16* context) {
        return pcre2_match_16(m_pattern.code, reinterpret_cast<PCRE2_SPTR16>(m_subject.utf16()),
                              static_cast<PCRE2_SIZE>(length), static_cast<PCRE2_SIZE>(offset),
                              options, matchData(), context);
    }

    void copySpans() {
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer_16(m_data);
        for (qsizetype i = 0; i < m_spans.size(); ++i)
            m_spans[i] = ovector[i] == PCRE2_UNSET ? -1 : static_cast<qsizetype>(ovector[i]);
    }

    // The search on the backtracking engine, each attempt allowed to look at most `reach`
    // units past the search's current start: the text is cut there and the engine told to
    // stop as soon as an attempt runs into the cut. A match found before that is the match
    // of the whole text (every attempt before it failed without looking past the cut). An
    // attempt that runs into the cut moves the search's start to it; if the attempt at the
    // start itself does, that attempt may get a longer reach; failing that, nothing is
    // known and RE2 takes the search from there (nullopt, `from` where it stopped).
    std::optional<bool> findWithinReach(qsizetype& from, qsizetype reach) {
        MatchResources& resources = ThreadMatchResources();
        pcre2_match_context_16* context = resources.forReach(reach);
        const qsizetype size = m_subject.size();
        if (!m_anchorPicked) {
            m_anchorPicked = true;
            if (const LiteralAnchor* anchor = PickAnchor(m_pattern.anchors, m_subject))
                m_anchorScan.emplace(*anchor, m_subject);
        }
        while (true) {
            // No match starts before the anchor allows; nor at all without its literal.
            if (m_anchorScan) {
                const qsizetype start = m_anchorScan->searchStart(from);
                if (start < 0)
                    return false;
                // Where the literal is everywhere (a match every few units), the jumps are
                // too short to pay for themselves: the compiled code's own scan is left.
                m_anchorSkipped += start - from;
                if (++m_anchorSearches == AnchorTrial && m_anchorSkipped < AnchorTrial * 16)
                    m_anchorScan.reset();
                from = start;
            }
            if (m_anchorScan) {
                // First the attempts within the tag or rule that holds the occurrence: the
                // rest of a reach would try every later opener as well.
                const qsizetype end = m_anchorScan->stretchEnd(qMin(size, from + reach));
                if (end > from && end < size) {
                    const int rc = match(from, end, PCRE2_PARTIAL_HARD, context);
                    if (rc >= 0) {
                        copySpans();
                        return true;
                    }
                    if (rc == PCRE2_ERROR_NOMATCH) {
                        from = end;
                        continue;
                    }
                    // An attempt that reads further goes on in a whole reach.
                    if (rc == PCRE2_ERROR_PARTIAL)
                        from = qMax(from, qsizetype(pcre2_get_ovector_pointer_16(m_data)[0]));
                }
            }
            const qsizetype start = from;
            Window window = searchWindow(from, reach, context);
            if (window == Window::Stuck && m_longReachesLeft > 0) {
                const qsizetype longReach = reach * LongReachFactor;
                window = searchWindow(from, longReach, resources.forReach(longReach));
                context = resources.forReach(reach);
                if (window != Window::Match || end() - start <= reach)
                    --m_longReachesLeft;
            }
            switch (window) {
            case Window::Match:
                return true;
            case Window::None:
                return false;
            case Window::Stuck:
                return std::nullopt;
            case Window::Moved:
                break;
            }
        }
    }

    enum class Window {
        Match, // spans copied
        None,  // no match up to the text's end
        Moved, // none started before `from`, which moved on
        Stuck, // the attempt at `from` ran into the reach's end or a limit
    };

    // One search over the attempts that start within `reach` units of `from`, each cut off
    // there.
    Window searchWindow(qsizetype& from, qsizetype reach, pcre2_match_context_16* context) {
        const qsizetype size = m_subject.size();
        const bool toTheEnd = size - from <= reach;
        const int rc =
            match(from, toTheEnd ? size : from + reach, toTheEnd ? 0 : PCRE2_PARTIAL_HARD, context);
        if (rc >= 0) {
            copySpans();
            return Window::Match;
        }
        if (rc == PCRE2_ERROR_NOMATCH) {
            if (toTheEnd)
                return Window::None;
            from += reach;
            return Window::Moved;
        }
        if (rc != PCRE2_ERROR_PARTIAL)
            return Window::Stuck; // a step or stack limit: RE2 is linear there
        const auto partialStart = static_cast<qsizetype>(pcre2_get_ovector_pointer_16(m_data)[0]);
        if (partialStart <= from)
            return Window::Stuck;
        from = partialStart;
        return Window::Moved;
    }

    // The groups of the match that RE2 found at [start, end): the compiled code, anchored
    // at `start` on the text cut at `end`, takes the same path (any path it prefers would
    // read only text before the cut, so it would have matched in the whole text too; the
    // pattern has no test of the text's end that the cut could fool). False when the
    // attempt ran into a limit.
    bool groupsWithinSpan(qsizetype start, qsizetype end) {
        MatchResources& resources = ThreadMatchResources();
        const int rc = pcre2_match_16(m_pattern.anchoredCode,
                                      reinterpret_cast<PCRE2_SPTR16>(m_subject.utf16()),
                                      static_cast<PCRE2_SIZE>(end), static_cast<PCRE2_SIZE>(start),
                                      0, matchData(), resources.forReach(end - start));
        if (rc < 0)
            return false;
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer_16(m_data);
        if (qsizetype(ovector[0]) != start || qsizetype(ovector[1]) != end)
            return false;
        copySpans();
        return true;
    }

    const CompiledPattern& m_pattern;
    const QString& m_subject;
    quint32 m_wantedGroups;
    QVarLengthArray<qsizetype, 32> m_spans;
    std::optional<LinearSubject> m_linearSubject;
    pcre2_match_data_16* m_data = nullptr;
    bool m_anchorPicked = false;
    qsizetype m_anchorSearches = 0;
    qsizetype m_anchorSkipped = 0;
    int m_longReachesLeft = LongReachAllowance;
    std::optional<AnchorScan> m_anchorScan;
};

// A replacement template, cut once into literal pieces and references.
class ReplaceTemplate {
public:
    enum class Kind { Literal, Group, Whole, Before, After };
    struct Piece {
        Kind kind;
        QString literal;
        quint32 group = 0;
    };

    ReplaceTemplate(const QString& text, quint32 groupCount) {
        QString literal;
        const qsizetype size = text.size();
        for (qsizetype i = 0; i < size; ++i) {
            const QChar c = text[i];
            if (c != u'$' || i + 1 >= size) {
                literal += c;
                continue;
            }
            const QChar next = text[i + 1];
            Kind kind = Kind::Literal;
            quint32 group = 0;
            qsizetype used = 1;
            if (next == u'$') {
                literal += u'$';
            } else if (next == u'&') {
                kind = Kind::Whole;
            } else if (next == u'`') {
                kind = Kind::Before;
            } else if (next == u'\'') {
                kind = Kind::After;
            } else if (next.isDigit() && next.unicode() < 0x80) {
                // Two digits when they name an existing group, else one digit when that
                // does; otherwise the text stays as written.
                const quint32 one = next.unicode() - u'0';
                if (i + 2 < size && text[i + 2].isDigit() && text[i + 2].unicode() < 0x80) {
                    const quint32 two = one * 10 + (text[i + 2].unicode() - u'0');
                    if (two >= 1 && two <= groupCount) {
                        kind = Kind::Group;
                        group = two;
                        used = 2;
                    }
                }
                if (kind != Kind::Group && one >= 1 && one <= groupCount) {
                    kind = Kind::Group;
                    group = one;
                }
                if (kind != Kind::Group) {
                    literal += c;
                    continue;
                }
            } else {
                literal += c;
                continue;
            }
            if (kind != Kind::Literal) {
                flush(literal);
                m_pieces.append({kind, QString(), group});
                m_highestGroup = qMax(m_highestGroup, group);
            }
            i += used;
        }
        flush(literal);
    }

    void appendExpansion(QString& out, const Matcher& match, const QString& subject) const {
        for (const Piece& piece : m_pieces) {
            switch (piece.kind) {
            case Kind::Literal:
                out += piece.literal;
                break;
            case Kind::Group:
                out += match.group(piece.group);
                break;
            case Kind::Whole:
                out += match.group(0);
                break;
            case Kind::Before:
                out += QStringView(subject).left(match.start());
                break;
            case Kind::After:
                out += QStringView(subject).mid(match.end());
                break;
            }
        }
    }

    quint32 highestGroup() const { return m_highestGroup; }
    // Whether an expansion reads the text before or after the match ($` or $').
    bool readsOutsideTheMatch() const {
        return std::any_of(m_pieces.begin(), m_pieces.end(), [](const Piece& piece) {
            return piece.kind == Kind::Before || piece.kind == Kind::After;
        });
    }

private:
    void flush(QString& literal) {
        if (!literal.isEmpty())
            m_pieces.append({Kind::Literal, literal, 0});
        literal.clear();
    }

    QList<Piece> m_pieces;
    quint32 m_highestGroup = 0;
};

// Room for the result of a replacement in `size` units: a little more than the text, so
// that replacements that add a few units here and there (an identifier on every table) do
// not make the buffer double, into fresh memory, at the very end.
qsizetype RoomForResult(qsizetype size) {
    return size + size / 64 + 1024;
}

// Walks the matches the way the runtime does: after an empty match the search moves on
// by one code unit.
template <typename OnMatch>
void ForEachMatch(const CompiledPattern& pattern, const QString& subject, bool global,
                  quint32 wantedGroups, OnMatch onMatch) {
    Matcher matcher(pattern, subject, wantedGroups);
    qsizetype offset = 0;
    while (offset <= subject.size() && matcher.find(offset)) {
        onMatch(matcher);
        if (!global)
            return;
        offset = matcher.end() == matcher.start() ? matcher.end() + 1 : matcher.end();
    }
}

} // namespace

namespace {
thread_local RegExpUseRecorder* t_recorder = nullptr;
}

RegExpUseRecorder::RegExpUseRecorder() : m_outer(t_recorder) {
    t_recorder = this;
}

RegExpUseRecorder::~RegExpUseRecorder() {
    t_recorder = m_outer;
}

RegExp::RegExp() = default;
RegExp::~RegExp() = default;

std::shared_ptr<const CompiledPattern> RegExp::compiled() {
    if (t_recorder) {
        const RegExpUseRecorder::Use use{Pattern, IgnoreCase, MultiLine};
        if (!t_recorder->m_uses.contains(use))
            t_recorder->m_uses.append(use);
    }
    return Compile(Pattern, IgnoreCase, MultiLine, BacktrackingOnly);
}

void RegExp::SetBacktrackingReach(qsizetype units) {
    t_reach = units < 0 ? DefaultReach : units;
}

bool RegExp::RunsInLinearTime() {
    return compiled()->linear != nullptr;
}

QString RegExp::Replace(const QString& text, const QString& replaceTemplate) {
    QString out;
    return ReplaceInto(text, replaceTemplate, out) ? out : text;
}

bool RegExp::ReplaceInto(const QString& text, const QString& replaceTemplate, QString& out) {
    const auto pattern = compiled();
    const ReplaceTemplate expansion(replaceTemplate, pattern->captureCount);
    qsizetype copiedUpTo = 0;
    bool matched = false;
    ForEachMatch(*pattern, text, Global, expansion.highestGroup() + 1, [&](const Matcher& match) {
        if (!matched) {
            // Keeps the capacity `out` already has.
            out.resize(0);
            ReserveLarge(out, RoomForResult(text.size()));
            matched = true;
        }
        out += QStringView(text).mid(copiedUpTo, match.start() - copiedUpTo);
        expansion.appendExpansion(out, match, text);
        copiedUpTo = match.end();
    });
    if (matched)
        out += QStringView(text).mid(copiedUpTo);
    return matched;
}

bool RegExp::ReplaceInPlace(QString& text, const QString& replaceTemplate, QString& spare) {
    const auto pattern = compiled();
    const ReplaceTemplate expansion(replaceTemplate, pattern->captureCount);
    if (!text.isDetached() || pattern->readsBeforeItsStart || expansion.readsOutsideTheMatch()) {
        if (!ReplaceInto(text, replaceTemplate, spare))
            return false;
        text.swap(spare);
        return true;
    }
    // The text is rewritten from its first match on, each piece moved down to where the
    // result has got to. The search reads only from the end of the last match on, which
    // nothing has overwritten yet. An expansion that would overtake the end of its own
    // match (a replacement longer than what it replaces) sends the rest to `spare`.
    QChar* const data = text.data();
    qsizetype written = -1;
    qsizetype copiedUpTo = 0;
    QString* out = nullptr;
    QString expanded;
    ForEachMatch(*pattern, text, Global, expansion.highestGroup() + 1, [&](const Matcher& match) {
        expanded.resize(0);
        expansion.appendExpansion(expanded, match, text);
        if (written < 0)
            written = copiedUpTo = match.start();
        if (!out) {
            const qsizetype gap = match.start() - copiedUpTo;
            if (written + gap + expanded.size() <= match.end()) {
                std::memmove(data + written, data + copiedUpTo, size_t(gap) * sizeof(QChar));
                written += gap;
                std::memcpy(data + written, expanded.constData(),
                            size_t(expanded.size()) * sizeof(QChar));
                written += expanded.size();
                copiedUpTo = match.end();
                return;
            }
            spare.resize(0);
            ReserveLarge(spare, RoomForResult(text.size()));
            spare.append(data, written);
            out = &spare;
        }
        out->append(data + copiedUpTo, match.start() - copiedUpTo);
        out->append(expanded);
        copiedUpTo = match.end();
    });
    if (written < 0)
        return false;
    const qsizetype tail = text.size() - copiedUpTo;
    if (out) {
        out->append(data + copiedUpTo, tail);
        text.swap(*out);
        return true;
    }
    std::memmove(data + written, data + copiedUpTo, size_t(tail) * sizeof(QChar));
    text.truncate(written + tail);
    return true;
}

QList<RegExpMatch> RegExp::Execute(const QString& text) {
    const auto pattern = compiled();
    QList<RegExpMatch> matches;
    ForEachMatch(*pattern, text, Global, pattern->captureCount + 1, [&](const Matcher& match) {
        RegExpMatch found;
        found.firstIndex = match.start();
        found.value = match.group(0).toString();
        for (quint32 group = 1; group <= match.groupCount(); ++group)
            found.subMatches.append(match.group(group).toString());
        matches.append(std::move(found));
    });
    return matches;
}

bool RegExp::Test(const QString& text) {
    const auto pattern = compiled();
    Matcher matcher(*pattern, text, 1);
    return matcher.find(0);
}
