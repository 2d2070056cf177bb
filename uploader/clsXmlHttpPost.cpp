/*
 * Builds the multipart body of one block request. The form gets a fresh boundary and a converter
 * that encodes text in the object's charset, fields go in as they are added, and AddEnd finishes
 * the body. The converter captures this, which is why copying is deleted.
 */
#include "uploader/clsXmlHttpPost.h"

#include "common/Numbers.h"
#include "uploader/modPublic.h"

#include <QRandomGenerator>

namespace {
// Scales a value in [0, 1) to a whole number and pads it on the left to five digits: 0.01234 gives
// "01234".
QString FiveDigits(float random) {
    return QString::number(RoundToInt32(double(random) * 100000.0))
        .rightJustified(5, QLatin1Char('0'));
}
} // namespace

QString MakeBoundary() {
    QRandomGenerator* random = QRandomGenerator::global();
    const auto r1 = static_cast<float>(random->generateDouble());
    const auto r2 = static_cast<float>(random->generateDouble());
    return QStringLiteral("---------------------------7d51") + FiveDigits(r1) + FiveDigits(r2);
}

clsXmlHttpPost::clsXmlHttpPost()
    : m_form(MakeBoundary(), [this](const QString& text) { return TextToBytes(text, m_charset); }) {
}

void clsXmlHttpPost::AddForm(const QString& name, const QString& value) {
    m_form.addField(name, value);
}

void clsXmlHttpPost::AddFile(const QString& name, const QString& fileName, const QByteArray& data) {
    m_form.addFile(name, fileName, data);
}

void clsXmlHttpPost::AddFileRange(const QString& name, const QString& fileName,
                                  std::shared_ptr<const RegularFile> file, qint64 offset,
                                  qint64 length) {
    m_form.addFile(name, fileName, std::move(file), offset, length);
}

void clsXmlHttpPost::AddEnd() {
    m_body = m_form.finish();
    const QByteArray* bytes = m_body.inMemory();
    // A body that reads a file range is not held in memory, so Data is then empty.
    m_data = bytes ? *bytes : QByteArray();
}
