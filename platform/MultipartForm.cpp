/*
 * Builds a multipart/form-data request body by appending encoded text heads and raw file content
 * into one RequestBody. Every part head starts with partStart, which adds CR LF before every part
 * but the first, and finish appends the closing delimiter. finish then moves the body out and
 * resets the first-part flag, so the same form can build another body.
 */
#include "platform/MultipartForm.h"

#include <utility>

namespace {
const QString CrLf = QStringLiteral("\r\n");
const QChar Quote = QLatin1Char('"');
} // namespace

MultipartForm::MultipartForm(QString boundary, Encode encode)
    : m_boundary(std::move(boundary)), m_encode(std::move(encode)) {}

QString MultipartForm::contentType() const {
    return QStringLiteral("multipart/form-data; boundary=") + m_boundary;
}

void MultipartForm::writeText(const QString& text) {
    // Without an encoder, the text goes out as UTF-8.
    m_body.append(m_encode ? m_encode(text) : text.toUtf8());
}

// For two fields with boundary b, the first head starts "--b" and the second starts with CR LF and
// then "--b".
QString MultipartForm::partStart() {
    const bool first = m_firstPart;
    m_firstPart = false;
    return first ? QString() : CrLf;
}

void MultipartForm::addField(const QString& name, const QString& value) {
    writeText(partStart() + QStringLiteral("--") + m_boundary + CrLf +
              QStringLiteral("Content-Disposition: form-data; name=") + Quote + name + Quote +
              CrLf + CrLf + value);
}

void MultipartForm::writeFileHead(const QString& name, const QString& fileName) {
    writeText(partStart() + QStringLiteral("--") + m_boundary + CrLf +
              QStringLiteral("Content-Disposition: form-data; name=") + Quote + name + Quote +
              QStringLiteral("; filename=") + Quote + fileName + Quote + CrLf +
              QStringLiteral("Content-Type: application/octet-stream") + CrLf + CrLf);
}

void MultipartForm::addFile(const QString& name, const QString& fileName, const QByteArray& bytes) {
    writeFileHead(name, fileName);
    // File bytes are appended as given and never go through the encoder.
    m_body.append(bytes);
}

void MultipartForm::addFile(const QString& name, const QString& fileName,
                            std::shared_ptr<const RegularFile> file, qint64 offset, qint64 length) {
    writeFileHead(name, fileName);
    m_body.appendFile(std::move(file), offset, length);
}

RequestBody MultipartForm::finish() {
    // For boundary b this writes CR LF, "--b--" and CR LF; it ends the last part even when no part
    // was added.
    writeText(CrLf + QStringLiteral("--") + m_boundary + QStringLiteral("--") + CrLf);
    m_firstPart = true;
    return std::exchange(m_body, RequestBody());
}
