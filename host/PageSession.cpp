/*
 * Serves one page's calls: create, get, put, call, release, refresh and info all run through
 * answer(). answer() turns a ScriptError into an error map and attaches the readable property
 * values that changed since the page was last told. Objects are kept by id; release only marks an
 * id, and settle() erases it once no call is left on the stack, which Busy counts. Changes are
 * also pushed when the thread's loop is about to block, and signals go out as events with the
 * changes attached. Ending waits the same way, then clears every object and calls the done
 * callback once.
 */
#include "host/PageSession.h"

#include "common/ScriptError.h"
#include "common/ThreadCall.h"
#include "host/ComponentCall.h"
#include "host/HostLog.h"
#include "host/SignalRelay.h"
#include "uploader/Tessaload.h"

#include <QAbstractEventDispatcher>
#include <QMetaProperty>
#include <QUrl>
#include <atomic>

namespace {

// Upload windows open in this process, over all pages. A slot is taken before the window
// exists, so pages on other threads cannot pass the limit together, and given back when
// the object that holds it goes, however it goes.
std::atomic<int> g_uploadWindows = 0;

// The counter is raised first and checked after. With a limit of 3 and 2 windows open, two pages
// may raise it together to 3 and 4; the one that sees 4 steps back and fails.
class UploadWindowSlot {
public:
    UploadWindowSlot() = default;
    UploadWindowSlot(const UploadWindowSlot&) = delete;
    UploadWindowSlot& operator=(const UploadWindowSlot&) = delete;
    // Gives back the slot only if take succeeded.
    ~UploadWindowSlot() {
        if (m_held)
            --g_uploadWindows;
    }
    bool take(int limit) {
        if (++g_uploadWindows > limit) {
            --g_uploadWindows;
            return false;
        }
        m_held = true;
        return true;
    }

private:
    bool m_held = false;
};

} // namespace

struct PageSession::PageObject {
    // First, so the slot is given back only once the window has gone.
    UploadWindowSlot windowSlot;
    Component component;
    // Declared after component, so the relay is destroyed before the component it listens to.
    std::unique_ptr<SignalRelay> relay;
    QList<ImplementedMember> members;
    // The readable properties that can change, and the constant ones not sent yet.
    QStringList watched;
    QStringList unsentConstants;
    // What the page was last told of each readable property.
    QHash<QString, QVariant> sent;
};

// Counts the calls in progress; when the outermost one returns, settle() performs the releases and
// any ending that waited.
class PageSession::Busy {
public:
    explicit Busy(PageSession& session) : m_session(session) { ++m_session.m_depth; }
    ~Busy() {
        if (--m_session.m_depth == 0)
            m_session.settle();
    }

private:
    PageSession& m_session;
};

namespace {

// Readable members whose property is not CONSTANT, or that have no Qt property under their script
// name, are watched for changes; constant ones are sent once.
QStringList ChangingProperties(const QObject& object, const QList<ImplementedMember>& members) {
    QStringList names;
    const QMetaObject& meta = *object.metaObject();
    for (const ImplementedMember& member : members) {
        if (!member.readable)
            continue;
        const int index = meta.indexOfProperty(member.name.toLatin1().constData());
        if (index < 0 || !meta.property(index).isConstant())
            names.append(member.name);
    }
    return names;
}

QVariantMap ErrorMap(const ScriptError& error) {
    return {{QStringLiteral("number"), error.number()},
            {QStringLiteral("source"), error.source()},
            {QStringLiteral("description"), error.description()}};
}

// Texts are shared until one side changes, so an unchanged 20 MB Body compares at once.
bool SameValue(const QVariant& a, const QVariant& b) {
    if (a.typeId() == QMetaType::QString && b.typeId() == QMetaType::QString) {
        const QString& x = *static_cast<const QString*>(a.constData());
        const QString& y = *static_cast<const QString*>(b.constData());
        // The same buffer and length means the same text without comparing any characters;
        // otherwise the full comparison runs.
        return (x.constData() == y.constData() && x.size() == y.size()) || x == y;
    }
    return a == b;
}

QVariantList MemberList(const QList<ImplementedMember>& members) {
    QVariantList list;
    for (const ImplementedMember& m : members) {
        list.append(QVariantMap{{QStringLiteral("name"), m.name},
                                {QStringLiteral("method"), m.method},
                                {QStringLiteral("get"), m.readable},
                                {QStringLiteral("put"), m.writable}});
    }
    return list;
}

// Page-given names and argument lists are checked before they reach a component.
constexpr qsizetype MaxNameLength = 256;
constexpr qsizetype MaxArguments = 64;
// For the calls that name no object.
constexpr std::optional<int> NoObject;

// Rejects empty names and names over 256 characters, and cuts the echoed name to that length.
void RequireMemberName(const QString& name) {
    if (name.isEmpty() || name.size() > MaxNameLength)
        throw ScriptError(ScriptErrorNumber::NoSuchMember,
                          QStringLiteral("Object doesn't support this property or method: %1")
                              .arg(name.left(MaxNameLength)));
}

} // namespace

PageSession::PageSession(const QString& tempSubFolder, HostInfo info, QObject* parent)
    : QObject(parent), m_info(std::move(info)) {
    m_page.setTempSubFolder(tempSubFolder);
    // Whatever changed the components (a request finished, a timer ran, a window's event
    // arrived) was an event of this thread: once its loop has handled them all, the page
    // hears what changed. Nothing runs while nothing happens.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread()))
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
                &PageSession::pushChanges);
}

PageSession::~PageSession() {
    // Components go first, before the shared state they were made with is released.
    m_objects.clear();
    // The upload windows' shared queue and transfer belong to the GUI thread, as they do.
    // The page's folder goes with m_page.
    RunOnGuiThread([this] { m_page.releaseSharedState(); });
}

// The only session methods exposed to the page through the channel transport.
const QStringList& PageSession::PageMethods() {
    static const QStringList names = {
        QStringLiteral("create"), QStringLiteral("get"),     QStringLiteral("put"),
        QStringLiteral("call"),   QStringLiteral("release"), QStringLiteral("refresh"),
        QStringLiteral("info"),
    };
    return names;
}

void PageSession::end(std::function<void()> done) {
    m_ending = true;
    m_done = std::move(done);
    // If a call is in progress, the settle() in its Busy does this on the way out instead.
    if (m_depth == 0)
        settle();
}

void PageSession::settle() {
    // Erasing happens here, outside any call, so no component is destroyed while its own member is
    // running.
    for (int id : std::exchange(m_released, {}))
        m_objects.erase(id);
    if (m_ending) {
        m_objects.clear();
        // Exchanging the callback with null means done runs at most once.
        if (auto done = std::exchange(m_done, nullptr))
            done();
    }
}

PageSession::PageObject* PageSession::find(int id) {
    const auto it = m_objects.find(id);
    // An id that has been released but not yet erased already counts as gone.
    if (it == m_objects.end() || m_released.contains(id)) {
        // Ids come from the page: one that was never handed out is the page's mistake or
        // a probe, and the host says so.
        if (id <= 0 || id >= m_nextId)
            LogRefusal(QStringLiteral("call on object %1, which page \"%2\" never had")
                           .arg(id)
                           .arg(m_origin));
        throw ScriptError(ScriptErrorNumber::InvalidCall,
                          QStringLiteral("Invalid procedure call or argument: no object %1 "
                                         "(released, or never created)")
                              .arg(id));
    }
    return it->second.get();
}

template <typename Action> QVariantMap PageSession::answer(std::optional<int> id, Action action) {
    // Busy is made first, so settle() runs only after the reply, including its changes, has been
    // built.
    Busy busy(*this);
    QVariantMap reply;
    try {
        if (m_ending)
            throw ScriptError(ScriptErrorNumber::InvalidCall,
                              QStringLiteral("Invalid procedure call or argument: the page "
                                             "has gone"));
        PageObject* object = id ? find(*id) : nullptr;
        const QVariant value = action(object);
        reply.insert(QStringLiteral("ok"), true);
        // Put, release and refresh return an invalid QVariant, so their replies carry no "value"
        // key.
        if (value.isValid())
            reply.insert(QStringLiteral("value"), value);
    } catch (const ScriptError& error) {
        reply.insert(QStringLiteral("ok"), false);
        reply.insert(QStringLiteral("error"), ErrorMap(error));
    }
    if (!m_ending)
        reply.insert(QStringLiteral("values"), takeChanges());
    return reply;
}

void PageSession::setOrigin(const QString& origin) {
    m_origin = origin;
    m_page.setAddress(origin);
}

QVariantMap PageSession::create(const QString& progId, const QString& pageAddress) {
    // Only the address as far as the path: a query may carry what is not for the screen.
    const QUrl address(pageAddress);
    // The query, fragment and user info are dropped. The shown address replaces the origin only
    // when it is the origin itself or lies under it as a path.
    const QString shown =
        address.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
            .toString();
    if (!m_origin.isEmpty() && address.isValid() &&
        (shown == m_origin || shown.startsWith(m_origin + QLatin1Char('/'))))
        m_page.setAddress(shown);
    return create(progId);
}

QVariantMap PageSession::create(const QString& progId) {
    return answer(NoObject, [&](PageObject*) -> QVariant {
        if (progId.size() > MaxNameLength)
            throw ScriptError(ScriptErrorNumber::CannotCreateObject,
                              QStringLiteral("ActiveX component can't create object"));
        // Only live objects count: released ones waiting to be erased are left out.
        if (int(m_objects.size()) - int(m_released.size()) >= MaxObjects)
            throw ScriptError(ScriptErrorNumber::OutOfMemory,
                              QStringLiteral("Out of memory: a page may hold %1 objects at "
                                             "once; release some first")
                                  .arg(MaxObjects));
        auto object = std::make_unique<PageObject>();
        // The window slot is taken before the window exists. If creation throws, the PageObject is
        // dropped and the slot is given back.
        if (progId.compare(QLatin1String(Tessaload::ProgId), Qt::CaseInsensitive) == 0 &&
            !object->windowSlot.take(MaxUploadWindows))
            throw ScriptError(ScriptErrorNumber::OutOfMemory,
                              QStringLiteral("Out of memory: %1 upload windows are open "
                                             "already; close one first")
                                  .arg(MaxUploadWindows));
        object->component = CreateComponent(progId, m_page);
        object->members = ImplementedMembers(object->component);
        object->watched = ChangingProperties(*object->component.object, object->members);
        // An id is taken only once the component exists, so a failed creation uses none.
        const int id = m_nextId++;
        object->relay = std::make_unique<SignalRelay>(
            *object->component.object,
            [this, id](const QString& name, const QVariantList& arguments) {
                forwardSignal(id, name, arguments);
            });
        QVariantMap description{
            {QStringLiteral("id"), id},
            {QStringLiteral("progId"), progId},
            {QStringLiteral("members"), MemberList(object->members)},
            {QStringLiteral("events"), EventNames(object->component)},
        };
        // Constant properties are queued here, so this same reply's values already carry them.
        for (const ImplementedMember& member : object->members) {
            if (member.readable && !object->watched.contains(member.name))
                object->unsentConstants.append(member.name);
        }
        m_objects.emplace(id, std::move(object));
        return description;
    });
}

QVariantMap PageSession::get(int id, const QString& name) {
    return answer(std::optional<int>(id), [&](PageObject* object) {
        RequireMemberName(name);
        return GetMember(object->component, name);
    });
}

QVariantMap PageSession::put(int id, const QString& name, const QVariant& value) {
    return answer(std::optional<int>(id), [&](PageObject* object) {
        RequireMemberName(name);
        PutMember(object->component, name, value);
        return QVariant();
    });
}

QVariantMap PageSession::call(int id, const QString& name, const QVariantList& arguments) {
    return answer(std::optional<int>(id), [&](PageObject* object) {
        RequireMemberName(name);
        if (arguments.size() > MaxArguments)
            throw ScriptError(ScriptErrorNumber::WrongArguments,
                              QStringLiteral("Wrong number of arguments or invalid property "
                                             "assignment: %1")
                                  .arg(name.left(MaxNameLength)));
        return CallMember(object->component, name, arguments);
    });
}

QVariantMap PageSession::release(int id) {
    return answer(std::optional<int>(id), [&](PageObject*) {
        // find() has already refused an id released before, so a second release raises
        // InvalidCall.
        m_released.append(id);
        return QVariant();
    });
}

QVariantMap PageSession::refresh() {
    // Carries nothing but the changed values.
    return answer(NoObject, [](PageObject*) { return QVariant(); });
}

QVariantMap PageSession::info() {
    return answer(NoObject, [this](PageObject*) -> QVariant {
        return QVariantMap{{QStringLiteral("sendUrl"), m_info.sendUrl},
                           {QStringLiteral("filesUrl"), m_info.filesUrl},
                           {QStringLiteral("version"), QStringLiteral("3.3.0.0")}};
    });
}

// Keys are object ids as text. Each property read goes through GetMember, so it passes the gate
// and the hop to the object's thread. Constants are taken off their list before being read, so one
// whose read fails is never sent.
QVariantMap PageSession::takeChanges() {
    QVariantMap changes;
    for (auto& [id, object] : m_objects) {
        if (m_released.contains(id))
            continue;
        QVariantMap values;
        for (const QString& name : std::exchange(object->unsentConstants, {})) {
            try {
                values.insert(name, GetMember(object->component, name));
            } catch (const ScriptError&) {
            }
        }
        for (const QString& name : std::as_const(object->watched)) {
            QVariant value;
            try {
                value = GetMember(object->component, name);
            } catch (const ScriptError&) {
                // A failing read leaves the last sent value in place, so that property is compared
                // again next time.
                continue;
            }
            const auto sent = object->sent.constFind(name);
            if (sent != object->sent.constEnd() && SameValue(*sent, value))
                continue;
            object->sent.insert(name, value);
            values.insert(name, value);
        }
        if (!values.isEmpty())
            changes.insert(QString::number(id), values);
    }
    return changes;
}

void PageSession::pushChanges() {
    // While a call is running, its own reply carries the changes, so nothing is pushed here.
    if (m_depth > 0 || m_ending || m_objects.empty())
        return;
    const QVariantMap changes = takeChanges();
    if (!changes.isEmpty())
        emit changed(changes);
}

void PageSession::forwardSignal(int id, const QString& name, const QVariantList& arguments) {
    if (m_ending)
        return;
    // The changes travel with the event, so the page sees the state as it was when the signal
    // arrived.
    emit event(id, name, arguments, takeChanges());
}
