#pragma once

#include "platform/RequestBody.h"

#include <QString>
#include <functional>

// A multipart/form-data body built part by part: text fields, and file parts whose bytes
// stay in their file until the body is sent (a range of an open file by offset and
// length) or are given in memory. The first part starts with its delimiter, every later
// one with CR LF before it; the body ends with the closing delimiter and CR LF.
// Every text the form writes (part heads with their names, field values, the closing line)
// goes through `encode` in the same pieces each time, so the caller picks the character
// set, and the boundary is the caller's too.
class MultipartForm {
public:
    using Encode = std::function<QByteArray(const QString& text)>;

    // Without `encode`, text goes out in UTF-8.
    explicit MultipartForm(QString boundary, Encode encode = nullptr);

    const QString& boundary() const { return m_boundary; }
    QString contentType() const;

    void addField(const QString& name, const QString& value);
    void addFile(const QString& name, const QString& fileName, const QByteArray& bytes);
    void addFile(const QString& name, const QString& fileName,
                 std::shared_ptr<const RegularFile> file, qint64 offset, qint64 length);
    // Closes the form and hands its body over; the form starts empty again.
    RequestBody finish();

private:
    void writeText(const QString& text);
    void writeFileHead(const QString& name, const QString& fileName);
    QString partStart();

    QString m_boundary;
    Encode m_encode;
    RequestBody m_body;
    bool m_firstPart = true;
};
