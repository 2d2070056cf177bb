/*
 * Makes the automation objects a page asks for by ProgID and holds the process-wide gate that may
 * hold components or members back. ProgIDs match case-insensitively, and the gate is asked with a
 * null member before anything is made. The upload control is made and shown on the GUI thread; the
 * other component is made on the caller's thread. ComponentDelete sends each deletion back to the
 * object's own thread.
 */
#include "host/Components.h"

#include "bridge/PageContext.h"
#include "bridge/Tessarex.h"
#include "common/ScriptError.h"
#include "common/ThreadCall.h"
#include "uploader/Tessaload.h"

#include <QFileInfo>
#include <atomic>

namespace {
// Atomic because page threads read the gate while a harness may swap it; null lets everything run.
std::atomic<ComponentGate> g_gate = nullptr;

// The control's window belongs to the desktop session, named after the page.
Component CreateTessaload(PageContext& page) {
    QString title = page.address();
    // When the address names an existing local file, only its file name becomes the title;
    // otherwise the address is used as given.
    if (QFileInfo(title).exists())
        title = QFileInfo(title).fileName();
    // The page's thread waits meanwhile, so the GUI thread may use the page's state.
    Tessaload* control = RunOnGuiThread([&] {
        auto made = std::make_unique<Tessaload>(page.sharedState<UploadPageState>(), title);
        made->show();
        // Ownership leaves the lambda as a raw pointer and is taken back at once by the returned
        // Component with ComponentDelete.
        return made.release();
    });
    return {std::unique_ptr<QObject, ComponentDelete>(control), &Tessaload::dispatchTable()};
}
} // namespace

void ComponentDelete::operator()(QObject* object) const {
    if (object == nullptr)
        return;
    // An object owned by any thread other than the current one is deleted on the GUI thread.
    if (object->thread() == QThread::currentThread())
        delete object;
    else
        RunOnGuiThread([object] { delete object; });
}

ComponentGate SetComponentGate(ComponentGate gate) {
    // Returning the previous gate lets a caller restore it later.
    return g_gate.exchange(gate);
}

void RequireGateOpen(const DispatchTable& table, const DispatchMember* member) {
    const ComponentGate gate = g_gate.load();
    if (gate != nullptr && !gate(table, member))
        throw ScriptError(ScriptErrorNumber::PermissionDenied,
                          QStringLiteral("Permission denied: %1")
                              .arg(member ? member->name : QStringLiteral("object")));
}

Component CreateComponent(const QString& progId, PageContext& page) {
    if (progId.compare(QLatin1String(Tessarex::ProgId), Qt::CaseInsensitive) == 0) {
        RequireGateOpen(Tessarex::dispatchTable(), nullptr);
        return {std::unique_ptr<QObject, ComponentDelete>(new Tessarex(page)),
                &Tessarex::dispatchTable()};
    }
    if (progId.compare(QLatin1String(Tessaload::ProgId), Qt::CaseInsensitive) == 0) {
        RequireGateOpen(Tessaload::dispatchTable(), nullptr);
        return CreateTessaload(page);
    }
    throw ScriptError(ScriptErrorNumber::CannotCreateObject,
                      QStringLiteral("ActiveX component can't create object: %1").arg(progId));
}
