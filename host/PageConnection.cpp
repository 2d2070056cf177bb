#include "host/PageConnection.h"

#include "host/ChannelTransport.h"
#include "host/HostLog.h"

#include <QTcpSocket>
#include <QTimer>
#include <QWebChannel>
#include <QWebSocket>
#include <QWebSocketCorsAuthenticator>

PageConnection::PageConnection(PageConnectionSettings settings)
    : m_settings(std::move(settings)),
      m_handshake(QStringLiteral("tessary"), QWebSocketServer::NonSecureMode) {
    m_handshake.setParent(this);
    connect(&m_handshake, &QWebSocketServer::newConnection, this, &PageConnection::acceptPage);
    connect(&m_handshake, &QWebSocketServer::originAuthenticationRequired, this,
            [this](QWebSocketCorsAuthenticator* authenticator) {
                const bool allowed = m_settings.origins.allows(authenticator->origin());
                authenticator->setAllowed(allowed);
                if (!allowed) {
                    LogRefusal(QStringLiteral("channel handshake from origin \"%1\"")
                                   .arg(authenticator->origin()));
                }
            });
}

PageConnection::~PageConnection() {
    // Normally gone already; a host that stops with the page open ends it here.
    if (m_channel && m_transport)
        m_channel->disconnectFrom(m_transport.get());
    m_transport.reset();
    m_channel.reset();
    m_session.reset();
    m_socket.reset();
}

void PageConnection::adopt(QTcpSocket* socket) {
    // A handshake that is refused or never completes ends with its socket.
    connect(socket, &QObject::destroyed, this, [this] {
        if (!m_socket)
            finish();
    });
    // The peer may have gone while the socket was on its way here.
    if (socket->state() != QAbstractSocket::ConnectedState) {
        socket->deleteLater();
        return;
    }
    m_handshake.handleConnection(socket);
}

void PageConnection::acceptPage() {
    QWebSocket* raw = m_handshake.nextPendingConnection();
    if (raw == nullptr)
        return;
    // One page per connection: anything further would be a bug of ours.
    if (m_socket) {
        raw->abort();
        raw->deleteLater();
        return;
    }
    m_socket.reset(raw);
    QWebSocket& socket = *raw;
    socket.setMaxAllowedIncomingMessageSize(quint64(m_settings.maxMessageBytes));
    socket.setMaxAllowedIncomingFrameSize(quint64(m_settings.maxMessageBytes));
    m_session = std::make_unique<PageSession>(m_settings.folder, m_settings.info);
    m_session->setOrigin(socket.origin());
    m_channel = std::make_unique<QWebChannel>();
    // Every answer carries the state already; the channel's own batches are not used.
    m_channel->setPropertyUpdateInterval(1000);
    m_channel->registerObject(QStringLiteral("host"), m_session.get());
    m_transport = std::make_unique<ChannelTransport>(
        [&socket](const QString& text) { socket.sendTextMessage(text); }, socket.origin(),
        QStringLiteral("host"), *m_session->metaObject(), PageSession::PageMethods());
    connect(&socket, &QWebSocket::textMessageReceived, m_transport.get(),
            &ChannelTransport::deliver);
    m_channel->connectTo(m_transport.get());
    connect(&socket, &QWebSocket::disconnected, this, [this] {
        if (m_socket->closeCode() == QWebSocketProtocol::CloseCodeTooMuchData) {
            LogRefusal(QStringLiteral("message over %1 bytes from %2")
                           .arg(m_settings.maxMessageBytes)
                           .arg(m_socket->origin()));
        }
        end();
    });
    if (socket.state() != QAbstractSocket::ConnectedState)
        end();
}

void PageConnection::end() {
    if (m_ending)
        return;
    m_ending = true;
    if (!m_session) {
        finish();
        return;
    }
    if (m_socket && m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->close();
    m_session->end([this] {
        // Deferred: the socket's own signal may still be on the stack.
        QTimer::singleShot(0, this, [this] {
            m_channel->disconnectFrom(m_transport.get());
            m_transport.reset();
            m_channel.reset();
            // After what the page's objects left for deletion, which may still refer to
            // the page context: deferred deletes run before the thread ends.
            m_session.release()->deleteLater();
            m_socket.release()->deleteLater();
            finish();
        });
    });
}

void PageConnection::finish() {
    if (m_finished)
        return;
    m_finished = true;
    emit finished();
}
