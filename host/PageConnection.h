#pragma once

#include "host/OriginPolicy.h"
#include "host/PageSession.h"

#include <QObject>
#include <QWebSocketServer>
#include <memory>

class ChannelTransport;
class QTcpSocket;
class QWebChannel;
class QWebSocket;

struct PageConnectionSettings {
    OriginPolicy origins;
    qint64 maxMessageBytes = 0;
    HostInfo info;
    QString folder; // the page's temporary folder, a name inside the user's private one
};

// One browser page on a thread of its own: the channel's handshake, the WebSocket, the
// channel and the page's session with its objects all live on that thread, so what one
// page does (an import, a clipboard read, an upload) never holds up another page. Made
// on the GUI thread, moved to the page's thread before it adopts its connection.
class PageConnection : public QObject {
    Q_OBJECT
public:
    explicit PageConnection(PageConnectionSettings settings);
    ~PageConnection() override;

    // On the page's thread: takes over a connection whose request head asks for the
    // channel (still unread in the socket), and answers its handshake.
    void adopt(QTcpSocket* socket);
    // On the page's thread: ends the page's objects; `finished` follows.
    void end();

signals:
    // The page has gone and everything of it has ended: the thread may stop.
    void finished();

private:
    void acceptPage();
    void finish();

    PageConnectionSettings m_settings;
    QWebSocketServer m_handshake;
    std::unique_ptr<QWebSocket> m_socket;
    std::unique_ptr<PageSession> m_session;
    std::unique_ptr<QWebChannel> m_channel;
    std::unique_ptr<ChannelTransport> m_transport;
    bool m_ending = false;
    bool m_finished = false;
};
