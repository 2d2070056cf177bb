#pragma once

#include <QString>
#include <QStringView>

// A text rewritten within its own buffer by a scan that reads only ahead of what it has
// changed: each piece kept is moved down to where the result has got to, nothing before
// the first change is touched, and no second buffer of the text's size is needed.
class CompactedText {
public:
    explicit CompactedText(QString& text) : m_text(text) {}
    CompactedText(const CompactedText&) = delete;
    CompactedText& operator=(const CompactedText&) = delete;

    // [from, to) gives way to `insert`, which is no longer; `from` is not before the end of
    // the last stretch replaced.
    void replace(qsizetype from, qsizetype to, QStringView insert = {});
    // Moves the rest down and shortens the text; false when nothing was replaced.
    bool finish();

private:
    QString& m_text;
    QChar* m_data = nullptr;
    qsizetype m_written = 0;
    qsizetype m_copiedUpTo = 0;
};
