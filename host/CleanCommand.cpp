#include "common/LargeBuffers.h"
#include "common/ScriptError.h"
#include "common/TextHelpers.h"
#include "conversion/cExcel.h"
#include "conversion/cWord.h"
#include "host/Commands.h"

#include <QFile>
#include <QStringEncoder>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

int CleanUsage() {
    std::fputs("usage: tessary clean word|excel paste|import \"OPTIONS\" [FILE]\n"
               "  reads UTF-8 HTML from FILE or standard input and prints\n"
               "  {\"style\": \"...\", \"body\": \"...\"} as UTF-8 JSON\n",
               stderr);
    return 2;
}

// The JSON goes to standard output in pieces of about a megabyte: a result of tens of
// megabytes needs no buffer of its size, nor the fresh memory for one.
class JsonOutput {
public:
    JsonOutput() { m_buffer.reserve(Piece + 4096); }
    QByteArray& buffer() { return m_buffer; }
    void spill() {
        if (m_buffer.size() >= Piece)
            flush();
    }
    // False when anything could not be written.
    bool flush() {
        if (!m_buffer.isEmpty() && std::fwrite(m_buffer.constData(), 1, size_t(m_buffer.size()),
                                               stdout) != size_t(m_buffer.size()))
            m_failed = true;
        m_buffer.resize(0);
        return !m_failed;
    }

    static constexpr qsizetype Piece = 1 << 20;

private:
    QByteArray m_buffer;
    bool m_failed = false;
};

void AppendEscapedUnit(QByteArray& out, char16_t unit) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(unit));
    out += escaped;
}

// A JSON string of the text as it is. A lone surrogate (a pattern may cut a pair in
// two) is written as its \u escape, so nothing is lost or silently replaced.
void AppendJsonString(JsonOutput& output, const QString& text) {
    QByteArray& out = output.buffer();
    out += '"';
    const qsizetype size = text.size();
    qsizetype plainStart = 0;
    // Each stretch between escapes is encoded straight into `out`: a text of many lines
    // would otherwise build a temporary array per line.
    QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    auto flushPlain = [&](qsizetype end) {
        for (qsizetype from = plainStart; from < end;) {
            // A piece never ends between the two halves of a pair (the stretch has only
            // whole pairs; lone halves are escaped).
            qsizetype to = qMin(end, from + JsonOutput::Piece / 4);
            if (to < end && QChar::isHighSurrogate(text[to - 1].unicode()))
                --to;
            const QStringView plain = QStringView(text).mid(from, to - from);
            const qsizetype written = out.size();
            out.resize(written + 3 * plain.size());
            char* const last = encoder.appendToBuffer(out.data() + written, plain);
            out.truncate(last - out.constData());
            output.spill();
            from = to;
        }
    };
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = text[i].unicode();
        if (QChar::isHighSurrogate(unit) && i + 1 < size &&
            QChar::isLowSurrogate(text[i + 1].unicode())) {
            ++i;
            continue;
        }
        const char* shortEscape = nullptr;
        switch (unit) {
        case u'"':
            shortEscape = "\\\"";
            break;
        case u'\\':
            shortEscape = "\\\\";
            break;
        case u'\n':
            shortEscape = "\\n";
            break;
        case u'\r':
            shortEscape = "\\r";
            break;
        case u'\t':
            shortEscape = "\\t";
            break;
        default:
            break;
        }
        const bool needsEscape = shortEscape || unit < 0x20 || QChar::isSurrogate(unit);
        if (!needsEscape)
            continue;
        flushPlain(i);
        if (shortEscape)
            out += shortEscape;
        else
            AppendEscapedUnit(out, unit);
        plainStart = i + 1;
    }
    flushPlain(size);
    out += '"';
}

// The input decoded; invalid sequences become replacement characters rather than a
// refusal. The bytes of a file of known size are read into memory advised for huge pages.
bool ReadInput(const QString& path, QString& html) {
    QFile file;
    const bool opened = path.isEmpty() ? file.open(stdin, QIODevice::ReadOnly)
                                       : (file.setFileName(path), file.open(QIODevice::ReadOnly));
    if (!opened) {
        std::fprintf(stderr, "tessary clean: cannot read %s: %s\n",
                     path.isEmpty() ? "standard input" : qPrintable(path),
                     qPrintable(file.errorString()));
        return false;
    }
    QByteArray bytes;
    if (!path.isEmpty() && file.size() > 0) {
        ReserveLarge(bytes, file.size());
        bytes.resize(file.size());
        bytes.resize(qMax<qint64>(file.read(bytes.data(), bytes.size()), 0));
    }
    // The rest: all of standard input or a pipe, or what a file gained meanwhile.
    bytes += file.readAll();
    html = DecodeUtf8(bytes);
    if (file.error() != QFileDevice::NoError) {
        std::fprintf(stderr, "tessary clean: cannot read %s: %s\n",
                     path.isEmpty() ? "standard input" : qPrintable(path),
                     qPrintable(file.errorString()));
        return false;
    }
    return true;
}

} // namespace

int RunCleanCommand(const QStringList& arguments) {
    if (arguments.size() < 3 || arguments.size() > 4)
        return CleanUsage();
    const QString& kind = arguments[0];
    const QString& doFlag = arguments[1];
    if ((kind != u"word" && kind != u"excel") || (doFlag != u"paste" && doFlag != u"import"))
        return CleanUsage();

    QString html;
    if (!ReadInput(arguments.size() == 4 ? arguments[3] : QString(), html))
        return 1;

    QString errorText;
    QString style;
    QString body;
    try {
        if (kind == u"word")
            cWord(errorText).OptimizeHTML(doFlag, std::move(html), arguments[2], style, body);
        else
            cExcel(errorText).OptimizeHTML(doFlag, std::move(html), arguments[2], style, body);
    } catch (const ScriptError& error) {
        std::fprintf(stderr, "tessary clean: error %d (%s): %s\n", error.number(),
                     qPrintable(error.source()), qPrintable(error.description()));
        return 1;
    }

    JsonOutput output;
    output.buffer() += "{\"style\": ";
    AppendJsonString(output, style);
    output.buffer() += ", \"body\": ";
    AppendJsonString(output, body);
    output.buffer() += "}\n";
    if (!output.flush() || std::fflush(stdout) != 0) {
        std::fputs("tessary clean: cannot write the result\n", stderr);
        return 1;
    }
    return 0;
}
