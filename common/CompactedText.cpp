/*
 * Does the in-place rewrite: replace() moves each kept stretch down behind what is written and
 * copies the insertion after it, and finish() moves the tail down and shortens the text.
 */
#include "common/CompactedText.h"

#include <cstring>

void CompactedText::replace(qsizetype from, qsizetype to, QStringView insert) {
    Q_ASSERT(insert.size() <= to - from && from >= m_copiedUpTo);
    // The first call starts writing at `from`, so the text before it is never moved; after
    // replace(5, 9, "ab") the result ends at 7 and the next kept stretch is read from 9.
    if (!m_data) {
        m_data = m_text.data();
        m_written = m_copiedUpTo = from;
    }
    const qsizetype kept = from - m_copiedUpTo;
    std::memmove(m_data + m_written, m_data + m_copiedUpTo, size_t(kept) * sizeof(QChar));
    m_written += kept;
    // An empty view may have no data at all, which memcpy must never be given.
    if (!insert.isEmpty())
        std::memcpy(m_data + m_written, insert.data(), size_t(insert.size()) * sizeof(QChar));
    m_written += insert.size();
    m_copiedUpTo = to;
}

bool CompactedText::finish() {
    if (!m_data)
        return false;
    const qsizetype rest = m_text.size() - m_copiedUpTo;
    std::memmove(m_data + m_written, m_data + m_copiedUpTo, size_t(rest) * sizeof(QChar));
    m_text.truncate(m_written + rest);
    m_data = nullptr;
    return true;
}
