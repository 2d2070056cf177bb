/*
 * Keeps the body as a list of pieces, each recording the body position where it starts, so read()
 * can find the piece for any position by binary search and then copy across the following pieces,
 * from memory or through the file's readAt. append() merges text into a trailing memory piece,
 * while appendFile() always adds a new piece. readAll() calls read() repeatedly until the whole
 * size is filled.
 */
#include "platform/RequestBody.h"

#include "common/Files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

RequestBody::RequestBody(const QByteArray& bytes) {
    append(bytes);
}

void RequestBody::append(const QByteArray& bytes) {
    // Neither append nor appendFile stores an empty piece, so piece starts strictly increase, and
    // the binary search in read() depends on that.
    if (bytes.isEmpty())
        return;
    // Text between file parts is short: one piece for what follows another piece of bytes.
    if (!m_pieces.empty() && !m_pieces.back().file) {
        m_pieces.back().bytes += bytes;
        m_pieces.back().length += bytes.size();
    } else {
        // A new piece starts at the current size: after 10 bytes of text and a 100-byte file
        // range, the next text piece starts at 110.
        m_pieces.push_back(Piece{m_size, bytes, nullptr, 0, bytes.size()});
    }
    m_size += bytes.size();
}

void RequestBody::appendFile(std::shared_ptr<const RegularFile> file, qint64 offset,
                             qint64 length) {
    if (length <= 0)
        return;
    m_pieces.push_back(Piece{m_size, {}, std::move(file), offset, length});
    m_size += length;
}

const QByteArray* RequestBody::inMemory() const {
    static const QByteArray empty;
    if (m_pieces.empty())
        return &empty;
    return m_pieces.size() == 1 && !m_pieces.front().file ? &m_pieces.front().bytes : nullptr;
}

qint64 RequestBody::readPiece(const Piece& piece, qint64 from, char* into, qint64 max,
                              QString* error) const {
    // A read never runs past the end of its piece; read() moves on to the next piece for the rest.
    const qint64 wanted = std::min(max, piece.length - from);
    if (!piece.file) {
        std::memcpy(into, piece.bytes.constData() + from, size_t(wanted));
        return wanted;
    }
    const qint64 got = piece.file->readAt(piece.offset + from, into, wanted);
    // A read that returns 0 inside the recorded length means the file lost bytes after it was
    // appended.
    if (got > 0)
        return got;
    if (error)
        *error = got == 0 ? QStringLiteral("The file became shorter while it was being sent")
                          : QStringLiteral("The file could not be read: ") +
                                QString::fromLocal8Bit(std::strerror(errno));
    return -1;
}

qint64 RequestBody::read(qint64 at, char* into, qint64 max, QString* error) const {
    // The piece that holds `at`: the last one starting at or before it.
    auto piece =
        std::upper_bound(m_pieces.begin(), m_pieces.end(), at,
                         [](qint64 position, const Piece& p) { return position < p.start; });
    // Pieces starting at 0, 5 and 105 with at = 7: upper_bound gives the piece at 105, the
    // decrement below gives the piece at 5, and the read begins 2 bytes into it.
    if (at < 0 || at >= m_size || max <= 0 || piece == m_pieces.begin())
        return 0;
    --piece;
    qint64 done = 0;
    for (; piece != m_pieces.end() && done < max; ++piece) {
        const qint64 from = at + done - piece->start;
        const qint64 n = readPiece(*piece, from, into + done, max - done, error);
        if (n < 0)
            return -1;
        done += n;
        // A short read of a file leaves the rest of the buffer for the next call.
        if (from + n < piece->length)
            break;
    }
    return done;
}

bool RequestBody::readAll(QByteArray& bytes, QString* error) const {
    // The buffer is left uninitialised because it is written through completely; any failed read
    // clears it, and a 0 from read() stops the loop instead of spinning.
    bytes = QByteArray(qsizetype(m_size), Qt::Uninitialized);
    for (qint64 at = 0; at < m_size;) {
        const qint64 n = read(at, bytes.data() + at, m_size - at, error);
        if (n <= 0) {
            bytes.clear();
            return false;
        }
        at += n;
    }
    return true;
}
