#include "conversion/OfficePropertyRuns.h"

#include "common/LiteralAnchor.h"
#include "common/RegexOps.h"
#include "conversion/TagBlanks.h"

// Why one pass gives what the repetitions give: a repetition's matches never reach past
// the "}" (or ">") that ends their rule (or tag), and the replacement keeps that character,
// so each rule or tag changes on its own. Within one, a repetition deletes the first run
// of properties that it finds after the rule's first "{" (or inside the first quoted style
// value after the first tag opening), the greedy way, and every earlier place where it
// looked still fails afterwards: an attempt there that read as far as the deleted run would
// have gone on into it and matched. Only "mso-" can now be spelt across the join, so the
// scan steps back three units and goes on. New "style=" + quote can appear at a join too;
// it lies after the place being cleaned, so going through the values in order finds it.
namespace {

char16_t AsciiLower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
}

bool IsAsciiWordUnit(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
           c == u'_';
}

bool IsNameUnit(char16_t c) {
    return IsAsciiWordUnit(c) || c == u'-';
}

// The text while runs are deleted from it: the part already decided, then what is left
// of the original. A deletion starts at most a few units before the decided part's end.
class EditedText {
public:
    explicit EditedText(QString& text)
        : m_spare(text.size()), m_text(text), m_source(text), m_decided(m_spare.text()) {}

    qsizetype size() const { return m_decided.size() + m_source.size() - m_read; }
    char16_t at(qsizetype i) const {
        const qsizetype decided = m_decided.size();
        return i < decided ? m_decided.at(i).unicode()
                           : m_source.at(m_read + i - decided).unicode();
    }

    void remove(qsizetype from, qsizetype to) {
        if (!m_changed) {
            m_decided.reserve(m_source.size());
            m_changed = true;
        }
        const qsizetype decided = m_decided.size();
        if (from >= decided)
            m_decided += QStringView(m_source).mid(m_read, from - decided);
        else
            m_decided.truncate(from);
        m_read += to - decided;
    }

    void finish() {
        if (!m_changed)
            return;
        m_decided += QStringView(m_source).mid(m_read);
        m_spare.replace(m_text);
    }

    // The first place at or after `from` where the lower-case ASCII `folded` stands, letters
    // compared without regard to case, or -1. Past the decided part the original is
    // searched as it is.
    qsizetype find(QStringView folded, qsizetype from) const {
        const qsizetype decided = m_decided.size();
        for (; from < decided && from + folded.size() <= size(); ++from) {
            qsizetype i = 0;
            while (i < folded.size() && AsciiLower(at(from + i)) == folded[i].unicode())
                ++i;
            if (i == folded.size())
                return from;
        }
        const qsizetype found =
            FindFoldedLiteral(m_source, m_read + qMax(from, decided) - decided, folded);
        return found < 0 ? -1 : found - m_read + decided;
    }

private:
    // Declared first so that it takes the old text's memory only once m_source lets go.
    SpareTextBuffer m_spare;
    QString& m_text;
    const QString m_source;
    QString& m_decided;
    qsizetype m_read = 0;
    bool m_changed = false;
};

// How the values of the properties in a run are written.
enum class Values {
    // Up to ";" or a stop unit.
    Plain,
    // In double quotes: at least one unit, up to the next quote, never across "}" or a line
    // feed.
    Quoted,
};

// Where the run of properties "mso-name:value;..." starting at `from` ends, or -1 when
// none starts there. When no run starts there, `skipTo` is the first place after `from`
// where one still could.
qsizetype RunEnd(const EditedText& text, qsizetype from, Values values, char16_t stop1,
                 char16_t stop2, qsizetype& skipTo) {
    const qsizetype size = text.size();
    skipTo = from + 1;
    qsizetype end = -1;
    for (qsizetype at = from;;) {
        if (at + 4 > size || AsciiLower(text.at(at)) != u'm' ||
            AsciiLower(text.at(at + 1)) != u's' || AsciiLower(text.at(at + 2)) != u'o' ||
            text.at(at + 3) != u'-')
            return end;
        qsizetype p = at + 4;
        while (p < size && IsNameUnit(text.at(p)))
            ++p;
        const qsizetype nameEnd = p;
        // Every "mso-" inside a name that fails has a name that ends at the same place, and
        // fails the same way.
        const auto fail = [&] {
            if (end < 0 && nameEnd > at + 4)
                skipTo = nameEnd;
            return end;
        };
        if (p == at + 4 || p >= size || text.at(p) != u':')
            return fail();
        ++p;
        if (values == Values::Plain) {
            const qsizetype value = p;
            while (p < size && text.at(p) != u';' && text.at(p) != stop1 && text.at(p) != stop2)
                ++p;
            if (p == value)
                return fail();
        } else {
            if (p + 1 >= size || text.at(p) != u'"' || text.at(p + 1) == u'}' ||
                text.at(p + 1) == u'\n')
                return fail();
            p += 2;
            while (p < size && text.at(p) != u'"' && text.at(p) != u'}' && text.at(p) != u'\n')
                ++p;
            if (p >= size || text.at(p) != u'"')
                return fail();
            ++p;
        }
        if (p < size && text.at(p) == u';')
            ++p;
        end = at = p;
    }
}

// Where the scan goes on after a deletion at `at`: three units back, where "mso-" may now
// be spelt across the join; for quoted values also back to a "mso-name:" that ended at the
// join, which may now be followed by its quote.
qsizetype RescanFrom(const EditedText& text, qsizetype from, qsizetype at, Values values) {
    qsizetype rescan = qMax(from, at - 3);
    if (values != Values::Quoted || at - 1 < from || text.at(at - 1) != u':')
        return rescan;
    qsizetype name = at - 1;
    while (name > from && IsNameUnit(text.at(name - 1)))
        --name;
    for (qsizetype q = name; q + 5 < at; ++q) {
        if (AsciiLower(text.at(q)) == u'm' && AsciiLower(text.at(q + 1)) == u's' &&
            AsciiLower(text.at(q + 2)) == u'o' && text.at(q + 3) == u'-')
            return qMin(rescan, q);
    }
    return rescan;
}

// Deletes every run that starts at or after `from` and before the first stop unit, as the
// repetitions do; returns how many units went.
qsizetype DeleteRuns(EditedText& text, qsizetype from, Values values, char16_t stop1,
                     char16_t stop2) {
    qsizetype deleted = 0;
    qsizetype at = from;
    while (at < text.size() && text.at(at) != stop1 && text.at(at) != stop2) {
        qsizetype skipTo = 0;
        const qsizetype end = RunEnd(text, at, values, stop1, stop2, skipTo);
        if (end < 0) {
            at = skipTo;
            continue;
        }
        text.remove(at, end);
        deleted += end - at;
        at = RescanFrom(text, from, at, values);
    }
    return deleted;
}

// Deletes the runs in every rule, after the rule's first "{".
void DeleteRunsInRules(QString& styleText, Values values) {
    EditedText text(styleText);
    for (qsizetype at = 0;;) {
        qsizetype open = -1;
        qsizetype close = at;
        for (; close < text.size() && text.at(close) != u'}'; ++close) {
            if (open < 0 && text.at(close) == u'{')
                open = close;
        }
        if (close >= text.size())
            break;
        if (open >= 0)
            close -= DeleteRuns(text, open + 1, values, u'}', u'}');
        at = close + 1;
    }
    text.finish();
}

// Just after "<\w+\s" of the first tag opening in [from, limit), or -1.
qsizetype FirstTagBody(const EditedText& text, qsizetype from, qsizetype limit) {
    for (qsizetype i = from; i < limit; ++i) {
        if (text.at(i) != u'<')
            continue;
        qsizetype p = i + 1;
        while (p < limit && IsAsciiWordUnit(text.at(p)))
            ++p;
        if (p > i + 1 && p < limit && IsPatternWhiteSpace(QChar(text.at(p))))
            return p + 1;
        i = p - 1;
    }
    return -1;
}

// The first "style=" + quote (letters in any case) at or after `from` that ends before
// `limit`, or -1.
qsizetype FindStyleQuote(const EditedText& text, qsizetype from, qsizetype limit, char16_t quote) {
    static constexpr char16_t Style[] = u"style=";
    for (qsizetype k = from; k + 6 < limit; ++k) {
        qsizetype i = 0;
        while (i < 6 && AsciiLower(text.at(k + i)) == Style[i])
            ++i;
        if (i == 6 && text.at(k + 6) == quote)
            return k;
    }
    return -1;
}

} // namespace

void DeleteOfficePropertiesInRules(QString& styleText) {
    DeleteRunsInRules(styleText, Values::Plain);
}

void DeleteQuotedOfficePropertiesInRules(QString& styleText) {
    DeleteRunsInRules(styleText, Values::Quoted);
}

void DeleteBlanksBetweenProperties(QString& styleText) {
    EditedText text(styleText);
    for (qsizetype at = 0;;) {
        qsizetype close = at;
        while (close < text.size() && text.at(close) != u'}')
            ++close;
        if (close >= text.size())
            break;
        // Each "{" in turn, parsed as "name:value;" one after another: blanks after one go.
        // Where the properties stop, so does every "{" inside them (they share the ends of
        // its values), so the next "{" to try is at or after that place.
        for (qsizetype open = at; open < close; ++open) {
            if (text.at(open) != u'{')
                continue;
            qsizetype property = open + 1;
            for (;;) {
                qsizetype p = property;
                while (p < close && IsNameUnit(text.at(p)))
                    ++p;
                if (p == property || p >= close || text.at(p) != u':')
                    break;
                const qsizetype value = ++p;
                while (p < close && text.at(p) != u';')
                    ++p;
                if (p == value || p >= close)
                    break;
                property = p + 1;
                qsizetype blanks = property;
                while (blanks < close && IsPatternWhiteSpace(QChar(text.at(blanks))))
                    ++blanks;
                if (blanks > property) {
                    text.remove(property, blanks);
                    close -= blanks - property;
                }
            }
            open = property - 1;
        }
        at = close + 1;
    }
    text.finish();
}

void DeleteOfficePropertiesInStyleAttributes(QString& html, char16_t quote) {
    EditedText text(html);
    const QString styleQuote = QStringLiteral("style=") + QChar(quote);
    for (qsizetype at = 0;;) {
        // A tag without "style=" and the quote keeps its properties: the scan goes straight
        // to the next one that has them, and back to the start of its stretch before ">".
        const qsizetype styleAt = text.find(styleQuote, at);
        if (styleAt < 0)
            break;
        for (qsizetype k = styleAt; k > at; --k) {
            if (text.at(k - 1) == u'>') {
                at = k;
                break;
            }
        }
        qsizetype close = styleAt + styleQuote.size();
        while (close < text.size() && text.at(close) != u'>')
            ++close;
        if (close >= text.size())
            break;
        const qsizetype body = FirstTagBody(text, at, close);
        for (qsizetype k = body; k >= 0 && (k = FindStyleQuote(text, k, close, quote)) >= 0; ++k) {
            const qsizetype value = k + 7;
            qsizetype end = value;
            while (text.at(end) != quote && text.at(end) != u'>')
                ++end;
            // A value that no quote closes before the ">" never matches, nor any after it.
            if (text.at(end) == u'>')
                break;
            close -= DeleteRuns(text, value, Values::Plain, quote, u'>');
        }
        at = close + 1;
    }
    text.finish();
}
