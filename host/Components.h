#pragma once

#include "common/Dispatch.h"

#include <QObject>
#include <QString>
#include <memory>

class PageContext;

// Deletes a component on the thread it belongs to: a window (the upload control) lives on
// the GUI thread while the page that holds it runs on a thread of its own.
struct ComponentDelete {
    void operator()(QObject* object) const;
};

// An automation object as a page holds it: the object and the table its members are
// reached through.
struct Component {
    std::unique_ptr<QObject, ComponentDelete> object;
    const DispatchTable* table = nullptr;
};

// Creates the component registered under `progId` for the page; ScriptError 429 for an
// unknown ProgID, or the component's own error when its creation fails. Components that
// are windows are made on the GUI thread, the others on the caller's.
Component CreateComponent(const QString& progId, PageContext& page);

// Which components may be made and which of their members may run: everything, unless a
// harness that feeds hostile input (the channel fuzzer) holds back what reaches the
// desktop, the office, the network or the user's files. A held-back member is still found
// and its arguments counted and coerced, then it raises ScriptError 70 instead of running;
// a held-back component (`member` null) is not made and raises the same.
using ComponentGate = bool (*)(const DispatchTable& table, const DispatchMember* member);
// Sets the gate (nullptr lets everything run) and returns the one it replaces.
ComponentGate SetComponentGate(ComponentGate gate);
// Raises ScriptError 70 when the gate holds the member (or the component) back.
void RequireGateOpen(const DispatchTable& table, const DispatchMember* member);
