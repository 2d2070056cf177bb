#include "host/BrowserHost.h"

#include "common/PrivateFolder.h"
#include "host/HostLog.h"
#include "host/PageConnection.h"
#include "host/PageFiles.h"
#include "host/RequestHead.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

namespace {

const char* const ChannelPath = "/channel";
const char* const HandedOver = "tessaryHandedOver";

QByteArray StatusText(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 421:
        return "Misdirected Request";
    case 431:
        return "Request Header Fields Too Large";
    case 503:
        return "Service Unavailable";
    default:
        return "Error";
    }
}

void Answer(QTcpSocket* socket, int status, const QByteArray& contentType, const QByteArray& body,
            bool headOnly, const QByteArray& extra = {}) {
    QByteArray response = "HTTP/1.1 " + QByteArray::number(status) + ' ' + StatusText(status) +
                          "\r\nContent-Type: " + contentType +
                          "\r\nContent-Length: " + QByteArray::number(body.size()) +
                          "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff"
                          "\r\nConnection: close\r\n" +
                          extra + "\r\n";
    if (!headOnly)
        response += body;
    socket->write(response);
    socket->disconnectFromHost();
}

QString Peer(const QTcpSocket* socket) {
    return socket->peerAddress().toString() + QLatin1Char(':') +
           QString::number(socket->peerPort());
}

} // namespace

// A page's thread and the connection that lives on it. The thread is deleted on the GUI
// thread once it has stopped; the connection deletes itself as the thread ends.
struct BrowserHost::Page {
    std::unique_ptr<QThread> thread;
    PageConnection* connection = nullptr;
};

BrowserHost::BrowserHost(QObject* parent) : QObject(parent) {
    connect(&m_tcp, &QTcpServer::newConnection, this, &BrowserHost::acceptTcp);
}

BrowserHost::~BrowserHost() {
    // Pages still open end with their objects before the rest of the host goes. A page's
    // thread may be waiting for this one (its windows end here), so this one keeps
    // handling events meanwhile.
    for (const auto& page : m_pages)
        QMetaObject::invokeMethod(page->connection, &PageConnection::end, Qt::QueuedConnection);
    const QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired() &&
           std::any_of(m_pages.begin(), m_pages.end(),
                       [](const auto& page) { return !page->thread->wait(QDeadlineTimer(0)); }))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    for (const auto& page : m_pages) {
        page->thread->quit();
        page->thread->wait();
    }
}

QString BrowserHost::address() const {
    return QStringLiteral("http://127.0.0.1:%1/").arg(port());
}

bool BrowserHost::listen(const BrowserHostSettings& settings, QString* error) {
    m_settings = settings;
    for (const QString& origin : settings.origins) {
        if (!m_origins.add(origin)) {
            *error = QStringLiteral("\"%1\" is not an origin (scheme://host[:port], http or "
                                    "https, lower case, no path)")
                         .arg(origin);
            return false;
        }
    }
    if (!m_tcp.listen(QHostAddress::LocalHost, settings.port)) {
        *error = m_tcp.serverError() == QAbstractSocket::AddressInUseError
                     ? QStringLiteral("port %1 on 127.0.0.1 is already in use; choose another "
                                      "with --port")
                           .arg(settings.port)
                     : QStringLiteral("cannot listen on 127.0.0.1:%1: %2")
                           .arg(settings.port)
                           .arg(m_tcp.errorString());
        return false;
    }
    m_origins.add(QStringLiteral("http://127.0.0.1:%1").arg(port()));
    m_origins.add(QStringLiteral("http://localhost:%1").arg(port()));
    return true;
}

void BrowserHost::acceptTcp() {
    while (QTcpSocket* socket = m_tcp.nextPendingConnection()) {
        // Without it each small message waits for the peer's delayed acknowledgement.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { examine(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, [socket] {
            if (!socket->property(HandedOver).toBool())
                socket->deleteLater();
        });
        // A child of the socket, so it goes with it and is stopped at the handover.
        auto* headTimer = new QTimer(socket);
        headTimer->setObjectName(QStringLiteral("headTimer"));
        headTimer->setSingleShot(true);
        connect(headTimer, &QTimer::timeout, socket, &QTcpSocket::abort);
        headTimer->start(HeadTimeoutMs);
    }
}

void BrowserHost::examine(QTcpSocket* socket) {
    const QByteArray head = socket->peek(MaxHeadBytes + 1);
    if (!head.contains("\r\n\r\n")) {
        if (head.size() > MaxHeadBytes)
            refuse(socket, 431, QStringLiteral("oversize request head from %1").arg(Peer(socket)));
        return;
    }
    const std::optional<RequestHead> request = ParseRequestHead(head);
    if (!request) {
        refuse(socket, 400, QStringLiteral("malformed request from %1").arg(Peer(socket)));
        return;
    }
    if (!IsOwnHost(request->header("host"), port())) {
        refuse(socket, 421,
               QStringLiteral("request for Host \"%1\" from %2")
                   .arg(QString::fromLatin1(request->header("host")), Peer(socket)));
        return;
    }
    if (request->isWebSocketUpgrade()) {
        if (request->target != ChannelPath || request->method != "GET") {
            refuse(socket, 404,
                   QStringLiteral("handshake for %1 from %2")
                       .arg(QString::fromLatin1(request->target), Peer(socket)));
            return;
        }
        // Not from inside the socket's own readyRead: the socket still has work to finish
        // on this thread after the signal returns, and must be idle when it moves.
        socket->disconnect(this);
        socket->setProperty(HandedOver, true);
        QMetaObject::invokeMethod(
            this, [this, socket] { startPage(socket); }, Qt::QueuedConnection);
        return;
    }
    socket->readAll();
    socket->disconnect(this);
    serveFile(socket, request->method, request->target);
}

void BrowserHost::serveFile(QTcpSocket* socket, const QByteArray& method,
                            const QByteArray& target) {
    if (method != "GET" && method != "HEAD") {
        refuse(
            socket, 405,
            QStringLiteral("%1 %2").arg(QString::fromLatin1(method), QString::fromLatin1(target)));
        return;
    }
    const qsizetype query = target.indexOf('?');
    const QByteArray path = query < 0 ? target : target.left(query);
    const std::optional<PageFile> file = FindPageFile(path);
    if (!file) {
        Answer(socket, 404, "text/plain; charset=utf-8", "not found\n", method == "HEAD");
        return;
    }
    Answer(socket, 200, file->contentType, file->content, method == "HEAD",
           "Content-Security-Policy: frame-ancestors 'self'\r\n");
}

void BrowserHost::refuse(QTcpSocket* socket, int status, const QString& why) {
    LogRefusal(why);
    socket->readAll();
    socket->disconnect(this);
    Answer(socket, status, "text/plain; charset=utf-8", StatusText(status) + '\n', false);
}

void BrowserHost::startPage(QTcpSocket* socket) {
    if (int(m_pages.size()) >= MaxPages) {
        socket->setProperty(HandedOver, false);
        refuse(socket, 503,
               QStringLiteral("channel from %1: %2 pages are open already")
                   .arg(Peer(socket))
                   .arg(MaxPages));
        return;
    }
    delete socket->findChild<QTimer*>(QStringLiteral("headTimer"), Qt::FindDirectChildrenOnly);
    auto page = std::make_unique<Page>();
    page->thread = std::make_unique<QThread>();
    page->thread->setObjectName(QStringLiteral("page"));
    page->connection = new PageConnection(
        {m_origins, m_settings.maxMessageBytes, m_settings.info, NewPageFolderName()});
    page->connection->moveToThread(page->thread.get());
    QThread* thread = page->thread.get();
    connect(page->connection, &PageConnection::finished, thread, &QThread::quit);
    connect(thread, &QThread::finished, page->connection, &QObject::deleteLater);
    connect(thread, &QThread::finished, this, [this, thread] { forgetPage(thread); });
    // The socket goes to the page's thread with the head it has read; the page's thread
    // answers the handshake and checks the origin.
    socket->setParent(nullptr);
    socket->moveToThread(thread);
    QMetaObject::invokeMethod(
        page->connection, [connection = page->connection, socket] { connection->adopt(socket); },
        Qt::QueuedConnection);
    thread->start();
    m_pages.push_back(std::move(page));
}

void BrowserHost::forgetPage(QThread* thread) {
    const auto it = std::find_if(m_pages.begin(), m_pages.end(),
                                 [&](const auto& page) { return page->thread.get() == thread; });
    if (it == m_pages.end())
        return;
    // `finished` (and isFinished) come before the thread has run its last deferred
    // deletes, which may still need this thread (a page's windows end here): never wait
    // for it, look again until it has really ended.
    if (!thread->wait(QDeadlineTimer(0))) {
        QTimer::singleShot(10, this, [this, thread] { forgetPage(thread); });
        return;
    }
    m_pages.erase(it);
}
