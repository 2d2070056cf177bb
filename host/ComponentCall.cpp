/*
 * Lets script reach a component's members by name. A name is first looked up in the component's
 * dispatch table and then accepted only if the object's meta-object really carries the property or
 * method behind that entry. Get, put and call all find their member with RequireMember and then
 * run Invoke on the object's own thread. Invoke coerces each argument to its parameter's
 * meta-type, asks the component gate, and calls the method by index. MemberKind,
 * ImplementedMembers and EventNames describe a component to the page from the same table and
 * meta-object. Every refusal reaches the caller as a ScriptError.
 */
#include "host/ComponentCall.h"

#include "common/Numbers.h"
#include "common/ScriptError.h"
#include "common/ThreadCall.h"

#include <QLocale>
#include <QMetaMethod>
#include <QMetaProperty>
#include <cmath>

namespace {

// Searches only methods declared by the object's most derived class, starting at methodOffset, so
// inherited methods are never found. Parameters are ignored and the first method with the exact
// name wins, so a later overload is never chosen. Returns -1 when nothing matches.
int FindMethod(const QMetaObject& meta, const char* name) {
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        if (meta.method(i).name() == name)
            return i;
    }
    return -1;
}

// A PropertyGet entry needs a Qt property of that meta name. Every other kind, methods and puts
// alike, needs a method of that name, so a put is carried by a setter method rather than by the
// property's WRITE.
bool IsImplemented(const QObject& object, const DispatchMember& member) {
    const QMetaObject& meta = *object.metaObject();
    if (member.kind == DispatchKind::PropertyGet)
        return meta.indexOfProperty(member.metaName) >= 0;
    return FindMethod(meta, member.metaName) >= 0;
}

const DispatchMember* FindImplemented(const Component& component, const QString& name,
                                      DispatchKind kind) {
    // A table entry that the object does not implement counts as absent, exactly like a name the
    // table lacks.
    const DispatchMember* member = FindDispatchMember(*component.table, name, kind);
    return member && IsImplemented(*component.object, *member) ? member : nullptr;
}

const DispatchMember& RequireMember(const Component& component, const QString& name,
                                    DispatchKind kind) {
    if (const DispatchMember* member = FindImplemented(component, name, kind))
        return *member;
    throw ScriptError(
        ScriptErrorNumber::NoSuchMember,
        QStringLiteral("Object doesn't support this property or method: %1").arg(name));
}

bool IsNumber(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

// How script writes a number as text: plain digits unless it is very large or small.
QString NumberAsScriptText(double number) {
    // NaN and the infinities get the script spellings, because QString::number would write them
    // differently.
    if (std::isnan(number))
        return QStringLiteral("NaN");
    if (std::isinf(number))
        return number > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    const double size = std::fabs(number);
    // Zero is excluded from the small test so it stays plain. For example, 1234.5 stays in 'f'
    // form, while 1e21 and 1e-7 switch to exponent form. FloatingPointShortest keeps only the
    // digits needed to read the same double back.
    const bool exponent = size >= 1e21 || (size != 0 && size < 1e-6);
    return QString::number(number, exponent ? 'g' : 'f', QLocale::FloatingPointShortest);
}

bool IsNothing(const QVariant& value) {
    // Covers both an argument that was never given (an invalid QVariant) and an explicit null.
    return !value.isValid() || value.typeId() == QMetaType::Nullptr;
}

QVariant Invoke(QObject& object, const DispatchTable& table, const DispatchMember& member,
                const QList<QVariant>& arguments) {
    const QMetaObject& meta = *object.metaObject();
    if (member.kind == DispatchKind::PropertyGet) {
        // The gate is asked only after the member has been found, so an unknown name still raises
        // NoSuchMember rather than PermissionDenied.
        RequireGateOpen(table, &member);
        return meta.property(meta.indexOfProperty(member.metaName)).read(&object);
    }
    const QMetaMethod method = meta.method(FindMethod(meta, member.metaName));
    // There are no optional parameters: the count must match the method's count exactly.
    if (arguments.size() != method.parameterCount()) {
        throw ScriptError(
            ScriptErrorNumber::WrongArguments,
            QStringLiteral("Wrong number of arguments or invalid property assignment: %1")
                .arg(member.name));
    }
    QList<QVariant> values;
    values.reserve(arguments.size());
    // Coercion runs before the gate, so a held-back member still raises its type errors first.
    for (int i = 0; i < arguments.size(); ++i)
        values.append(CoerceArgument(arguments[i], method.parameterMetaType(i)));
    RequireGateOpen(table, &member);
    QVariant result;
    // The result is built empty with the method's return type so that metacall can write into its
    // storage. Slot 0 of argv is that storage, or null for a void method. The slots after it point
    // at the coerced arguments in order.
    if (method.returnMetaType().id() != QMetaType::Void)
        result = QVariant(method.returnMetaType());
    QList<void*> argv;
    argv.append(result.isValid() ? result.data() : nullptr);
    for (QVariant& value : values)
        argv.append(value.data());
    // Calls directly by absolute method index, with no queuing and no connection type.
    QMetaObject::metacall(&object, QMetaObject::InvokeMetaMethod, method.methodIndex(),
                          argv.data());
    return result;
}

} // namespace

// A Method entry in the table settles the answer on its own: "method" if it is implemented,
// otherwise empty, even when a property of that name exists.
QString MemberKind(const Component& component, const QString& name) {
    if (FindDispatchMember(*component.table, name, DispatchKind::Method))
        return FindImplemented(component, name, DispatchKind::Method) ? QStringLiteral("method")
                                                                      : QString();
    if (FindImplemented(component, name, DispatchKind::PropertyGet) ||
        FindImplemented(component, name, DispatchKind::PropertyPut))
        return QStringLiteral("property");
    return QString();
}

// Merges the get and put entries of one property, compared case-insensitively, into a single
// member with readable and writable flags. Method entries never merge and never set those flags.
// For example, a Get "Body" followed by a Put "body" becomes one member "Body" that is both
// readable and writable. Members keep the table order of their first entry.
QList<ImplementedMember> ImplementedMembers(const Component& component) {
    QList<ImplementedMember> members;
    for (const DispatchMember& entry : *component.table) {
        if (!IsImplemented(*component.object, entry))
            continue;
        auto same = std::find_if(members.begin(), members.end(), [&](const ImplementedMember& m) {
            return !m.method && entry.kind != DispatchKind::Method &&
                   m.name.compare(entry.name, Qt::CaseInsensitive) == 0;
        });
        if (same == members.end()) {
            members.append({entry.name, entry.kind == DispatchKind::Method, false, false});
            same = members.end() - 1;
        }
        same->readable = same->readable || entry.kind == DispatchKind::PropertyGet;
        same->writable = same->writable || entry.kind == DispatchKind::PropertyPut;
    }
    return members;
}

QStringList EventNames(const Component& component) {
    const QMetaObject& meta = *component.object->metaObject();
    QStringList names;
    // Only public signals of the object's own class are listed, by name alone, so an overloaded
    // signal appears once per overload.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        if (method.methodType() == QMetaMethod::Signal && method.access() == QMetaMethod::Public)
            names.append(QString::fromLatin1(method.name()));
    }
    return names;
}

namespace {
// A component that is a window runs its members on the GUI thread; the page's thread
// waits for the answer.
QVariant InvokeOnOwnThread(Component& component, const QString& name, DispatchKind kind,
                           const QList<QVariant>& arguments) {
    // The lookup runs on the caller's thread; only Invoke crosses to the object's thread. The
    // by-reference capture holds because the caller waits.
    const DispatchMember& member = RequireMember(component, name, kind);
    QObject* object = component.object.get();
    return RunOnThreadOf(object,
                         [&] { return Invoke(*object, *component.table, member, arguments); });
}
} // namespace

QVariant GetMember(Component& component, const QString& name) {
    return InvokeOnOwnThread(component, name, DispatchKind::PropertyGet, {});
}

void PutMember(Component& component, const QString& name, const QVariant& value) {
    // The value becomes the setter's only argument, and whatever the setter returns is dropped.
    InvokeOnOwnThread(component, name, DispatchKind::PropertyPut, {value});
}

QVariant CallMember(Component& component, const QString& name, const QList<QVariant>& arguments) {
    return InvokeOnOwnThread(component, name, DispatchKind::Method, arguments);
}

// Text parameters turn nothing into an empty string, doubles into script number text (3.0 becomes
// "3"), and booleans into lowercase words. Short and int parameters accept numbers or numeric text
// and are rounded to the target width. Every other type goes through QVariant::convert. A failure
// raises error 13.
QVariant CoerceArgument(const QVariant& value, QMetaType type) {
    if (type.id() == QMetaType::QString) {
        if (IsNothing(value))
            return QString();
        if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
            return NumberAsScriptText(value.toDouble());
        if (value.typeId() == QMetaType::Bool)
            return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        return value.toString();
    }
    if (type.id() == QMetaType::Short || type.id() == QMetaType::Int) {
        double number = 0;
        if (IsNumber(value)) {
            number = value.toDouble();
        } else if (const auto parsed = ParseNumeric(value.toString())) {
            number = *parsed;
        } else {
            throw ScriptError(13, QStringLiteral("Type mismatch"));
        }
        if (type.id() == QMetaType::Short)
            return QVariant::fromValue(RoundToInt16(number));
        return QVariant::fromValue(RoundToInt32(number));
    }
    QVariant converted = value;
    if (!converted.convert(type))
        throw ScriptError(13, QStringLiteral("Type mismatch"));
    return converted;
}
