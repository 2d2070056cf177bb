#include "conversion/EmptySpans.h"

#include "common/RegexOps.h"
#include "conversion/TagBlanks.h"

#include <algorithm>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

// A round deletes, left to right, every "<span" (or "<font") that is followed by ">" or
// by a blank and then, at the first ">", by "></span>" (or "></font>"). A place where a
// round found nothing only matches in a later round if what it reads now crosses the
// place of a deletion: its name or the unit after it, the stretch up to its first ">"
// (a "<font" that ran into a deleted "</span>"), or the eight units after that ">". All
// of those places lie between the deletion and the last ">" before it that is more than
// seven units away, so each round after the first only tries the openings found there.
namespace {

char16_t AsciiLower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
}

// The text with deleted units skipped: the nearest unit still there on either side is
// found through links that jump over deleted stretches.
class AliveText {
public:
    explicit AliveText(QString text)
        : m_text(std::move(text)), m_next(m_text.size() + 1), m_previous(m_text.size() + 1) {
        for (qint32 i = 0; i <= qint32(m_text.size()); ++i)
            m_next[i] = m_previous[i] = i;
    }

    qsizetype size() const { return m_text.size(); }
    char16_t at(qsizetype i) const { return m_text.at(i).unicode(); }
    // The first unit still there at or after `i`; size() when none.
    qsizetype next(qsizetype i) { return Root(m_next, i); }
    // The last unit still there at or before `i`; -1 when none.
    qsizetype previous(qsizetype i) { return Root(m_previous, i + 1) - 1; }
    void remove(qsizetype i) {
        m_next[i] = qint32(i + 1);
        m_previous[i + 1] = qint32(i);
        m_changed = true;
    }

    QString result() {
        if (!m_changed)
            return m_text;
        QString out;
        out.reserve(m_text.size());
        for (qsizetype i = next(0); i < size(); i = next(i + 1))
            out += QChar(at(i));
        return out;
    }

private:
    static qsizetype Root(std::vector<qint32>& links, qsizetype i) {
        qint32 root = qint32(i);
        while (links[root] != root)
            root = links[root];
        for (qint32 at = qint32(i); links[at] != root;) {
            const qint32 following = links[at];
            links[at] = root;
            at = following;
        }
        return root;
    }

    QString m_text;
    std::vector<qint32> m_next;
    std::vector<qint32> m_previous;
    bool m_changed = false;
};

class Round {
public:
    explicit Round(AliveText& text) : m_text(text) {}

    // The last unit of the empty element that opens at `at`, if one does.
    std::optional<qsizetype> matchEnd(qsizetype at) {
        const qsizetype size = m_text.size();
        char16_t name[5];
        qsizetype p = at;
        for (char16_t& unit : name) {
            if (p >= size)
                return std::nullopt;
            unit = AsciiLower(m_text.at(p));
            p = m_text.next(p + 1);
        }
        const std::u16string_view opening(name, 5);
        const std::u16string_view closing = opening == u"<span"   ? u"></span>"
                                            : opening == u"<font" ? u"></font>"
                                                                  : u"";
        if (closing.empty() || p >= size)
            return std::nullopt;
        qsizetype gt = p;
        if (m_text.at(p) != u'>') {
            if (!IsPatternWhiteSpace(QChar(m_text.at(p))))
                return std::nullopt;
            gt = firstGreaterThan(m_text.next(p + 1));
        }
        qsizetype end = gt;
        for (qsizetype at = gt; const char16_t expected : closing) {
            if (at >= size || AsciiLower(m_text.at(at)) != expected)
                return std::nullopt;
            end = at;
            at = m_text.next(at + 1);
        }
        return end;
    }

private:
    // The first ">" at or after `from`: openings are tried in order, so the stretch that
    // the last search crossed need not be crossed again.
    qsizetype firstGreaterThan(qsizetype from) {
        if (from >= m_searchedFrom && from <= m_found)
            return m_found;
        qsizetype at = from;
        while (at < m_text.size() && m_text.at(at) != u'>')
            at = m_text.next(at + 1);
        m_searchedFrom = from;
        m_found = at;
        return at;
    }

    AliveText& m_text;
    qsizetype m_searchedFrom = 1;
    qsizetype m_found = 0;
};

// The openings a round after a deletion that ended just before `join` must try again.
void OpeningsBefore(AliveText& text, qsizetype join, qsizetype previousJoin,
                    std::vector<qsizetype>& openings) {
    qsizetype distance = 0;
    for (qsizetype at = text.previous(join - 1); at >= 0; at = text.previous(at - 1)) {
        ++distance;
        const char16_t unit = text.at(at);
        if (distance > 7) {
            if (unit == u'>')
                return;
            // The walk from the deletion before went on from here.
            if (at < previousJoin)
                return;
        }
        if (unit == u'<')
            openings.push_back(at);
    }
}

} // namespace

void DeleteEmptySpansAndFonts(QString& html, int plainRounds) {
    // Most texts are done in a round or two; the bookkeeping of deletions pays only for
    // texts that keep changing.
    for (int round = 0; round < plainRounds; ++round) {
        if (!RegexReplaceInPlace(
                html, uR"re(<span(?:\s[^>]*?)??></span>|<font(?:\s[^>]*?)??></font>)re"_s,
                QString()))
            return;
    }

    AliveText text(std::move(html));
    std::vector<qsizetype> openings;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == u'<')
            openings.push_back(i);
    }
    std::vector<std::pair<qsizetype, qsizetype>> deleted;
    while (!openings.empty()) {
        std::sort(openings.begin(), openings.end());
        openings.erase(std::unique(openings.begin(), openings.end()), openings.end());
        deleted.clear();
        Round round(text);
        qsizetype insideUpTo = -1;
        for (const qsizetype at : openings) {
            if (at <= insideUpTo)
                continue;
            if (const std::optional<qsizetype> end = round.matchEnd(at)) {
                deleted.emplace_back(at, *end);
                insideUpTo = *end;
            }
        }
        for (const auto& [from, to] : deleted) {
            for (qsizetype at = from; at <= to; at = text.next(at + 1))
                text.remove(at);
        }
        openings.clear();
        qsizetype previousJoin = -1;
        for (const auto& [from, to] : deleted) {
            const qsizetype join = text.next(to + 1);
            OpeningsBefore(text, join, previousJoin, openings);
            previousJoin = join;
        }
    }
    html = text.result();
}
