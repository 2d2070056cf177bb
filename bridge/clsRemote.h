#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>
#include <functional>

// What one call may fetch in all.
struct RemoteFetchLimits {
    qint64 totalBytes = 16 * 1024 * 1024;
    int totalMs = 30000;
};

// Fetches text documents (style sheets, the page a fragment was copied from) over HTTP.
// Every failure (no request object, bad address, network error, a status other than 200,
// a document that cannot be decoded) gives "": the caller never sees an error.
//
// One object serves one call, and bounds it as a whole: a page that links hundreds of
// sheets, huge ones or slow ones must not hold the call or the machine. Unless the page the
// documents belong to is itself on this machine or its local network, nothing is fetched
// from there: a copied web page must not make us read the user's own servers.
class clsRemote {
public:
    using Limits = RemoteFetchLimits;

    // `pageAddress` is the address of the page the fetched documents belong to; without
    // one, any address may be fetched.
    explicit clsRemote(const QString& pageAddress = {}, Limits limits = {});

    // Documents larger than this are refused rather than held in memory: a style sheet
    // or page is far smaller, and a server that sends without end must not exhaust the
    // machine.
    static constexpr qint64 MaxDocumentBytes = 8 * 1024 * 1024;

    // A synchronous GET, decoded as UTF-8 (a byte-order mark at the start is dropped,
    // invalid sequences become U+FFFD). Blocks the page's thread, without running its
    // events, until the answer is complete or the request's time-out has passed.
    QString GetRemotePage(const QString& s_Url);

private:
    static QString BytesToText(const QByteArray& bytes, const QString& charset);

    QString m_pageAddress;
    Limits m_limits;
    bool m_publicOnly = true;
    bool m_started = false;
    QDeadlineTimer m_deadline;
    qint64 m_bytesLeft = 0;
};

// A fetch function for one call that creates its clsRemote at the first fetch, for the page
// address that fetch names.
std::function<QString(const QString& url, const QString& pageAddress)>
MakeRemotePageFetcher(clsRemote::Limits limits = {});
