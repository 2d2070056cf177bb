#pragma once

#include <QHash>
#include <QSet>
#include <QWebChannelAbstractTransport>
#include <functional>

// Carries the channel's JSON messages for one page. Only what a page needs passes: the
// channel's handshake, subscriptions to signals of the one published object and calls of
// its page methods. Everything else (QObject's own slots such as deleteLater, property
// writes, a subscription naming a method, an unsubscription without a subscription,
// malformed text) is dropped and logged. The page's connection hands each text
// message to `deliver` and sends what `send` is given; the channel fuzzer does the same
// without a socket.
class ChannelTransport : public QWebChannelAbstractTransport {
    Q_OBJECT
public:
    using Send = std::function<void(const QString& text)>;

    ChannelTransport(Send send, const QString& origin, const QString& objectName,
                     const QMetaObject& meta, const QStringList& methods,
                     QObject* parent = nullptr);

    void sendMessage(const QJsonObject& message) override;
    // One text message from the page.
    void deliver(const QString& text);

    // Whether a message from the page may reach the channel; public for tests.
    bool admits(const QJsonObject& message) const;

private:
    // Counts the page's subscriptions; false for an unsubscription that has none to end.
    bool keepsSubscriptionsBalanced(const QJsonObject& message);

    Send m_send;
    QString m_origin;
    QString m_objectName;
    QSet<QString> m_methodNames;
    QSet<int> m_methodIndices;
    QSet<int> m_signalIndices;
    QHash<int, int> m_subscriptions;
};
