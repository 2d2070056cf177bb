#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

class RegularFile;

// A request body as a row of pieces: bytes held in memory, and ranges of open files that
// are read only while the body goes out, a piece at a time, so a body of gigabytes costs
// the memory of its text parts. Reads are by position and change nothing, so copies of one
// body (a redirect, a resend) each start from its first byte, and pieces may share a file.
class RequestBody {
public:
    RequestBody() = default;
    // A body of these bytes (shared, not copied).
    RequestBody(const QByteArray& bytes); // NOLINT(google-explicit-constructor): bytes are a body

    void append(const QByteArray& bytes);
    // `length` bytes of `file` from `offset` on, read when they are sent. The file must still
    // have them then; a file that became shorter fails the read instead of sending less.
    void appendFile(std::shared_ptr<const RegularFile> file, qint64 offset, qint64 length);

    qint64 size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    // The bytes, when the whole body is one piece in memory (or empty); else null.
    const QByteArray* inMemory() const;

    // Copies up to `max` bytes from position `at` into `into` and returns the count (0 only
    // at the end). -1 when a file piece cannot give its bytes (it became shorter, or the
    // read failed): the body is no longer the one described, and `error` says why.
    qint64 read(qint64 at, char* into, qint64 max, QString* error) const;
    // The whole body assembled, for small bodies; false (and `error`) as for read().
    bool readAll(QByteArray& bytes, QString* error) const;

private:
    struct Piece {
        qint64 start = 0; // position of the piece's first byte in the body
        QByteArray bytes;
        std::shared_ptr<const RegularFile> file;
        qint64 offset = 0;
        qint64 length = 0;
    };
    qint64 readPiece(const Piece& piece, qint64 from, char* into, qint64 max, QString* error) const;

    std::vector<Piece> m_pieces;
    qint64 m_size = 0;
};
