#pragma once

#include "platform/MultipartForm.h"

#include <QByteArray>
#include <QString>

// The upload control's multipart/form-data form: its boundary, and every text in `Charset`.
// Names, values and file names go in unchanged. One object per request body.
class clsXmlHttpPost {
public:
    clsXmlHttpPost();
    clsXmlHttpPost(const clsXmlHttpPost&) = delete;
    clsXmlHttpPost& operator=(const clsXmlHttpPost&) = delete;

    void setCharset(const QString& charset) { m_charset = charset; }
    QString ContentType() const { return m_form.contentType(); }
    QString Boundary() const { return m_form.boundary(); }

    void AddForm(const QString& name, const QString& value);
    void AddFile(const QString& name, const QString& fileName, const QByteArray& data);
    // A file field whose bytes are `length` bytes of `file` from `offset`, read as the body
    // goes out.
    void AddFileRange(const QString& name, const QString& fileName,
                      std::shared_ptr<const RegularFile> file, qint64 offset, qint64 length);
    void AddEnd();

    // The finished body; empty until AddEnd.
    const RequestBody& Body() const { return m_body; }
    // The finished body's bytes when it holds no file range; empty until AddEnd.
    const QByteArray& Data() const { return m_data; }

private:
    QString m_charset = QStringLiteral("utf-8");
    MultipartForm m_form;
    RequestBody m_body;
    QByteArray m_data;
};

// "---------------------------7d51" and two pseudo-random numbers of five digits.
QString MakeBoundary();
