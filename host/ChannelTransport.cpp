/*
 * Filters the JSON messages of Qt's web channel protocol that come from one page, and sends the
 * channel's own messages back as compact JSON text through the `send` callback. The constructor
 * reads the published object's meta-object once. It records every signal index, and it records the
 * names and indices of the page methods that were passed in. `deliver` parses each text, checks it
 * with `admits` against those sets, then checks with `keepsSubscriptionsBalanced`, and only then
 * hands it to the channel. The per-signal subscription counts are the only state that changes
 * after construction.
 */
#include "host/ChannelTransport.h"

#include "host/HostLog.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaMethod>

namespace {
// Message types of the channel protocol that a page may send.
enum PageMessage { Init = 3, Idle = 4, InvokeMethod = 6, ConnectToSignal = 7, Disconnect = 8 };
} // namespace

ChannelTransport::ChannelTransport(Send send, const QString& origin, const QString& objectName,
                                   const QMetaObject& meta, const QStringList& methods,
                                   QObject* parent)
    : QWebChannelAbstractTransport(parent), m_send(std::move(send)), m_origin(origin),
      m_objectName(objectName) {
    // `methodCount` includes inherited methods, so QObject's own signals are subscribable as well.
    for (int i = 0; i < meta.methodCount(); ++i) {
        if (meta.method(i).methodType() == QMetaMethod::Signal)
            m_signalIndices.insert(i);
    }
    for (const QString& name : methods) {
        m_methodNames.insert(name);
        // A listed name matches every overload, so each overload's index is admitted for numeric
        // calls.
        for (int i = 0; i < meta.methodCount(); ++i) {
            if (meta.method(i).name() == name.toLatin1())
                m_methodIndices.insert(i);
        }
    }
}

void ChannelTransport::sendMessage(const QJsonObject& message) {
    m_send(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}

bool ChannelTransport::admits(const QJsonObject& message) const {
    // A missing or non-numeric type reads as -1 and falls to the default, which refuses it.
    switch (message.value(QLatin1String("type")).toInt(-1)) {
    case Init:
    case Idle:
        return true;
    case ConnectToSignal:
    case Disconnect:
        // Qt's channel hands the index to a signal connection, which takes it for a signal.
        return message.value(QLatin1String("object")).toString() == m_objectName &&
               m_signalIndices.contains(message.value(QLatin1String("signal")).toInt(-1));
    case InvokeMethod: {
        if (message.value(QLatin1String("object")).toString() != m_objectName)
            return false;
        const QJsonValue method = message.value(QLatin1String("method"));
        if (method.isString()) {
            // A name may carry a signature, "call(int,QString,QVariantList)".
            QString name = method.toString();
            // "call(int,QString)" is cut at 4 to "call"; a name without "(" keeps its full size.
            name.truncate(name.indexOf(QLatin1Char('(')) < 0 ? name.size()
                                                             : name.indexOf(QLatin1Char('(')));
            return m_methodNames.contains(name);
        }
        return method.isDouble() && m_methodIndices.contains(method.toInt(-1));
    }
    default:
        return false;
    }
}

void ChannelTransport::deliver(const QString& text) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        LogRefusal(QStringLiteral("message that is not a JSON object from %1").arg(m_origin));
        return;
    }
    const QJsonObject message = document.object();
    // The `||` means a message `admits` refuses never changes the subscription counts.
    if (!admits(message) || !keepsSubscriptionsBalanced(message)) {
        LogRefusal(QStringLiteral("channel message of type %1 from %2")
                       .arg(message.value(QLatin1String("type")).toVariant().toString(), m_origin));
        return;
    }
    emit messageReceived(message, this);
}

bool ChannelTransport::keepsSubscriptionsBalanced(const QJsonObject& message) {
    // Qt's channel takes every unsubscription for the end of an earlier subscription (its
    // debug build asserts so).
    const int type = message.value(QLatin1String("type")).toInt(-1);
    if (type != ConnectToSignal && type != Disconnect)
        return true;
    // A signal never seen gets a zero entry here, so a first Disconnect for it is refused.
    int& count = m_subscriptions[message.value(QLatin1String("signal")).toInt(-1)];
    if (type == ConnectToSignal) {
        ++count;
        return true;
    }
    if (count == 0)
        return false;
    --count;
    return true;
}
