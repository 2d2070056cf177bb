#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QDeadlineTimer>
#include <memory>
#include <optional>

// Reads the CLIPBOARD selection of the X server named by DISPLAY over a connection of its
// own, so that every read has a deadline: an owner that never answers, stops in the middle
// of an incremental transfer, trickles it or a server that does not answer makes the read
// fail instead of hanging the page's thread. No read holds more than the size limit.
class X11Selection {
public:
    enum class Result {
        Ok,
        NoDisplay,   // DISPLAY is not set: no X11 desktop at all
        Unreachable, // the server cannot be reached or broke the connection
        TimedOut,    // the owner (or the server) did not answer in time
        Refused,     // the owner does not offer that target
        TooLarge,    // the owner sends more than the size limit
    };

    // `waitMs` bounds every wait for the owner or the server (one answer, one transfer
    // chunk), `readLimitMs` a whole read from the request to the last chunk, the names of
    // the targets included.
    explicit X11Selection(int waitMs = 3000, qint64 sizeLimit = qint64(1) << 30,
                          int readLimitMs = 10000);
    ~X11Selection();
    X11Selection(const X11Selection&) = delete;
    X11Selection& operator=(const X11Selection&) = delete;

    // Connects (once) to the server; Ok when connected.
    Result connect();
    // True when some client owns the clipboard; false for an empty clipboard.
    bool hasOwner();
    // The targets the owner offers, verbatim, in the owner's order, each once.
    Result targets(QByteArrayList& names);
    // The bytes of one target; incremental transfers are followed to the end.
    Result read(const QByteArray& target, QByteArray& bytes);

private:
    struct Connection;
    Result readWithin(const QByteArray& target, const QDeadlineTimer& deadline, qint64 sizeLimit,
                      QByteArray& bytes);

    std::unique_ptr<Connection> m_connection;
    int m_waitMs;
    qint64 m_sizeLimit;
    int m_readLimitMs;
};
