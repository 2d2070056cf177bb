/*
 * Forwards every public signal of a source object to one handler, as the signal's name and a list
 * of QVariant arguments. The constructor connects each signal to a slot number past the relay's
 * own methods, and qt_metacall maps an incoming slot number back to the signal it stands for.
 */
#include "host/SignalRelay.h"

#include <QMetaMethod>

SignalRelay::SignalRelay(QObject& source, Handler handler)
    : m_source(source), m_handler(std::move(handler)) {
    const QMetaObject& meta = *source.metaObject();
    const int firstSlot = metaObject()->methodCount();
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        if (method.methodType() != QMetaMethod::Signal || method.access() != QMetaMethod::Public)
            continue;
        // Slot numbers stay consecutive because a number is used up only when its connection
        // succeeds: the nth relayed signal has slot firstSlot + n.
        const int slot = firstSlot + int(m_signals.size());
        // Queued when the source is a window on the GUI thread and the page has its own.
        if (QMetaObject::connect(&source, i, this, slot, Qt::AutoConnection))
            m_signals.append(i);
    }
}

int SignalRelay::qt_metacall(QMetaObject::Call call, int id, void** arguments) {
    // The base class takes the relay's own methods first and leaves id relative to the first
    // relayed slot.
    id = QObject::qt_metacall(call, id, arguments);
    if (id < 0 || call != QMetaObject::InvokeMetaMethod)
        return id;
    if (id < m_signals.size()) {
        const QMetaMethod signal = m_source.metaObject()->method(m_signals.at(id));
        QVariantList values;
        for (int i = 0; i < signal.parameterCount(); ++i)
            values.append(QVariant(signal.parameterMetaType(i), arguments[i + 1]));
        m_handler(QString::fromLatin1(signal.name()), values);
    }
    // Subtracted so that an override calling this one sees an id relative to its own methods.
    return id - int(m_signals.size());
}
