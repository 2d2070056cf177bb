/*
 * Implements the script-facing clipboard calls. Each read opens a fresh ClipboardBackend, reads
 * one thing from it, and turns any open or read failure into a ScriptError with the
 * CannotOpenClipboard number, with a message of its own when no display is set. Writing a picture
 * goes straight to the application's QClipboard on the GUI thread.
 */
#include "platform/Clipboard.h"

#include "common/ScriptError.h"
#include "common/ThreadCall.h"
#include "platform/ClipboardBackend.h"

#include <QClipboard>
#include <QGuiApplication>

namespace {

constexpr qint32 CannotOpenClipboard = 521;

[[noreturn]] void RaiseCannotOpen() {
    throw ScriptError(CannotOpenClipboard, QStringLiteral("Can't open Clipboard"));
}

void OpenOrRaise(ClipboardBackend& backend) {
    // NoDisplay gets its own message, and Failed falls through to the generic one below.
    switch (backend.open()) {
    case ClipboardBackend::OpenResult::Ok:
        return;
    case ClipboardBackend::OpenResult::NoDisplay:
        throw ScriptError(CannotOpenClipboard,
                          QStringLiteral("Can't open Clipboard: no X11 display (DISPLAY is not "
                                         "set; the clipboard needs an X11 or XWayland session)"));
    case ClipboardBackend::OpenResult::Failed:
        break;
    }
    RaiseCannotOpen();
}

// RichText has no fixed number, so it is looked up, or registered, by name; this gives the same
// number open() assigns to rtf targets.
qint32 Resolve(qint32 format) {
    return format == ClipboardFormat::RichText
               ? ClipboardBackend::RegisterFormat(QStringLiteral("Rich Text Format"))
               : format;
}

} // namespace

bool Clipboard::GetFormat(qint32 format) {
    ClipboardBackend backend;
    OpenOrRaise(backend);
    return backend.isAvailable(Resolve(format));
}

QImage Clipboard::GetData(qint32 format) {
    // Only the two bitmap formats give a picture; any other format returns a null image without
    // touching the clipboard.
    if (format != ClipboardFormat::Bitmap && format != ClipboardFormat::Dib)
        return {};
    ClipboardBackend backend;
    OpenOrRaise(backend);
    try {
        return backend.image();
    } catch (const ClipboardUnavailable&) {
        RaiseCannotOpen();
    }
}

QString Clipboard::GetText() {
    ClipboardBackend backend;
    OpenOrRaise(backend);
    try {
        return backend.text().value_or(QString());
    } catch (const ClipboardUnavailable&) {
        RaiseCannotOpen();
    }
}

void Clipboard::SetData(const QImage& picture) {
    // The picture is refused unless the process runs a GUI application on the xcb platform.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr ||
        QGuiApplication::platformName() != QLatin1String("xcb"))
        throw ScriptError(CannotOpenClipboard,
                          QStringLiteral("Can't open Clipboard: putting a picture on the "
                                         "clipboard needs the X11 desktop"));
    // QClipboard belongs to the GUI thread, so the image is set there.
    RunOnGuiThread([&] { QGuiApplication::clipboard()->setImage(picture); });
}
