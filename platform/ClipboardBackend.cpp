/*
 * Gives the script clipboard calls a view of the current clipboard as numbered formats. open()
 * takes a snapshot of the offered targets, either from this application's own QClipboard on the
 * GUI thread when it holds the clipboard, or from a per-thread X11Selection connection. It maps
 * each target to predefined formats and to numbers from a process-wide name registry. data(),
 * text(), fileList() and image() then read through that snapshot, so open() must come first, and
 * its snapshot holds until the next open(). Reads go through readTarget(), which turns selection
 * failures into ClipboardUnavailable or ClipboardTooLarge.
 */
#include "platform/ClipboardBackend.h"

#include "common/ThreadCall.h"
#include "platform/HtmlFormat.h"
#include "platform/X11Selection.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QHash>
#include <QImageWriter>
#include <QMimeData>
#include <QRegularExpression>
#include <atomic>
#include <memory>
#include <mutex>

namespace {

// Atomic because the setters below may run on any thread; each value is read only when a thread
// builds its connection in Selection().
std::atomic<int> waitMs = 3000;
std::atomic<int> readLimitMs = 10000;
// Nothing a person copies comes near this; an owner that sends more is refused.
constexpr qint64 SizeLimit = qint64(512) << 20;
// Cap on registered names: past it, new names get 0, which open() drops, while the four names
// open() itself registers are still admitted.
constexpr qsizetype RegistryLimit = 16384;

// One connection per thread, made on first use and kept: pages on other threads read
// the clipboard without waiting for a slow owner that this one is talking to.
std::unique_ptr<X11Selection>& SelectionSlot() {
    thread_local std::unique_ptr<X11Selection> selection;
    return selection;
}
// Builds the calling thread's connection on first use, with the limits current at that moment.
X11Selection& Selection() {
    auto& selection = SelectionSlot();
    if (!selection)
        selection = std::make_unique<X11Selection>(waitMs, SizeLimit, readLimitMs);
    return *selection;
}

// names[i] holds the name of number FirstRegistered + i, and numbers is the reverse map; both
// change only under the mutex.
struct Registry {
    std::mutex mutex;
    QHash<QString, qint32> numbers;
    QStringList names;
};
Registry& Registered() {
    static Registry registry;
    return registry;
}

const QString HtmlFormatName = QStringLiteral("HTML Format");
const QString RichTextName = QStringLiteral("Rich Text Format");
const QString OwnerLinkName = QStringLiteral("OwnerLink");
const QString ObjectLinkName = QStringLiteral("ObjectLink");

// Targets that describe the selection itself or repeat another target; they are never offered as
// formats.
bool IsSkipped(const QByteArray& target) {
    return target == "TARGETS" || target == "TIMESTAMP" || target == "MULTIPLE" ||
           target == "SAVE_TARGETS" || target == "image/ppm" || target == "DELETE" ||
           target == "application/x-qt-image";
}
bool IsText(const QByteArray& target) {
    return target == "UTF8_STRING" || target == "STRING" || target == "TEXT" ||
           target == "text/plain" || target == "text/plain;charset=utf-8";
}
bool IsEnhancedMetafile(const QByteArray& target) {
    return target.contains("x-openoffice-emf") || target == "image/x-emf";
}
bool IsMetafile(const QByteArray& target) {
    return target.contains("x-openoffice-wmf") || target == "image/x-wmf";
}
// Any image/ type except the metafile ones counts as a bitmap, so image/jpeg does but image/x-emf
// does not.
bool IsBitmap(const QByteArray& target) {
    return target.startsWith("image/") && !IsEnhancedMetafile(target) && !IsMetafile(target);
}
bool IsFileList(const QByteArray& target) {
    return target == "text/uri-list" || target == "x-special/gnome-copied-files";
}
bool IsDescriptor(const QByteArray& target) {
    return target.startsWith("application/x-openoffice-objectdescriptor-xml");
}
bool IsLink(const QByteArray& target) {
    return target.startsWith("application/x-openoffice-link");
}

// Pulls a quoted parameter out of a target, ignoring case: for a target ending in ;classname="abc"
// and the name "classname" it gives abc, and a missing parameter gives an empty array.
QByteArray Parameter(const QByteArray& target, const char* name) {
    const QRegularExpression pattern(
        QStringLiteral(";\\s*%1=\"([^\"]*)\"").arg(QLatin1String(name)),
        QRegularExpression::CaseInsensitiveOption);
    return pattern.match(QString::fromUtf8(target)).captured(1).toUtf8();
}

// The office suite names the copying application by the class id of its descriptor;
// the links name it by the program identifiers the pages look for.
QByteArray OfficeClass(const QByteArray& descriptor) {
    // Upper-cased so the id matches whatever case the descriptor uses; an unknown id gives an
    // empty class, and open() then offers no link formats.
    const QByteArray id = Parameter(descriptor, "classname").toUpper();
    if (id == "8BC6B165-B1B2-4EDD-AA47-DAE2EE689DD6")
        return "Word.Document.8";
    if (id == "47BBB4CB-CE4C-4E80-A591-42D9AE74950F")
        return "Excel.Sheet.8";
    return {};
}

// Only a desktop application has a clipboard of its own (tools run a QCoreApplication).
bool IsX11Application() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr &&
           QGuiApplication::platformName() == QLatin1String("xcb");
}

// Non-null only while this application owns the clipboard; otherwise open() reads through the X11
// selection. Every caller here runs it through RunOnGuiThread.
QClipboard* OwnClipboard() {
    if (!IsX11Application())
        return nullptr;
    QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard->ownsClipboard() ? clipboard : nullptr;
}

QByteArray Encode(const QImage& image, const QByteArray& target) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // mid(6) drops "image/", so "image/png" asks the writer for "png"; a type the writer cannot
    // produce fails and gives an empty array.
    QImageWriter writer(&buffer, target.mid(6));
    if (!writer.write(image))
        return {};
    return bytes;
}

} // namespace

// SizeLimit >> 20 states the limit in megabytes, here 512.
ClipboardTooLarge::ClipboardTooLarge()
    : ScriptError(ScriptErrorNumber::OutOfMemory,
                  QStringLiteral("The clipboard holds more than %1 MB in one format, more than "
                                 "a paste takes.")
                      .arg(SizeLimit >> 20),
                  QStringLiteral("Tessarex.cCustomClipboard")) {}

ClipboardBackend::ClipboardBackend() = default;
ClipboardBackend::~ClipboardBackend() = default;

// Drops only the calling thread's connection so that its next use takes the new value; other
// threads keep the connection they have already built.
void ClipboardBackend::SetWaitMs(int ms) {
    waitMs = ms;
    SelectionSlot().reset();
}

void ClipboardBackend::SetReadLimitMs(int ms) {
    readLimitMs = ms;
    SelectionSlot().reset();
}

// The same name always gets the same number, and new names get consecutive numbers: the first gets
// FirstRegistered and the next FirstRegistered + 1.
qint32 ClipboardBackend::RegisterFormat(const QString& name) {
    Registry& registry = Registered();
    std::lock_guard lock(registry.mutex);
    if (const auto it = registry.numbers.constFind(name); it != registry.numbers.constEnd())
        return *it;
    if (registry.names.size() >= RegistryLimit && name != HtmlFormatName && name != RichTextName &&
        name != OwnerLinkName && name != ObjectLinkName)
        return 0;
    const qint32 number = ClipboardFormat::FirstRegistered + qint32(registry.names.size());
    registry.names.append(name);
    registry.numbers.insert(name, number);
    return number;
}

QString ClipboardBackend::RegisteredName(qint32 format) {
    Registry& registry = Registered();
    std::lock_guard lock(registry.mutex);
    // Computed in 64 bits so a format below FirstRegistered, or far above it, gives an empty name
    // instead of overflowing.
    const qint64 index = qint64(format) - ClipboardFormat::FirstRegistered;
    return index >= 0 && index < registry.names.size() ? registry.names.at(qsizetype(index))
                                                       : QString();
}

ClipboardBackend::OpenResult ClipboardBackend::open() {
    // Clears every result of an earlier open() so one backend can be opened again.
    m_formats.clear();
    m_formatSet.clear();
    m_entries.clear();
    m_targets.clear();
    m_files.clear();
    // The application's own clipboard belongs to the GUI thread; pages read it from theirs.
    m_local = RunOnGuiThread([this] {
        QClipboard* own = OwnClipboard();
        if (own == nullptr)
            return false;
        if (const QMimeData* mime = own->mimeData()) {
            for (const QString& format : mime->formats())
                m_targets.append(format.toUtf8());
            // A picture held as an image is offered as PNG and BMP, and readTarget() encodes it on
            // request.
            if (mime->hasImage())
                m_targets += {"image/png", "image/bmp"};
        }
        return true;
    });
    if (!m_local) {
        X11Selection& selection = Selection();
        const X11Selection::Result connected = selection.connect();
        if (connected == X11Selection::Result::NoDisplay)
            return OpenResult::NoDisplay;
        if (connected != X11Selection::Result::Ok)
            return OpenResult::Failed;
        // Nobody holds the clipboard, so open succeeds with no formats.
        if (!selection.hasOwner())
            return OpenResult::Ok;
        if (selection.targets(m_targets) != X11Selection::Result::Ok) {
            // The partial list is discarded so a failed open offers nothing.
            m_targets.clear();
            return OpenResult::Failed;
        }
    }

    // Format 0, a name the registry refused, is dropped; only the first target offering a format
    // is kept, and target() returns that one.
    const auto add = [this](qint32 format, const QByteArray& target) {
        if (format != 0 && !m_formatSet.contains(format)) {
            m_formatSet.insert(format);
            m_formats.append(format);
            m_entries.append({format, target});
        }
    };
    // Found in a pass of its own so the link formats below do not depend on where the descriptor
    // stands among the targets; the last descriptor wins.
    QByteArray officeClass;
    for (const QByteArray& target : std::as_const(m_targets)) {
        if (IsDescriptor(target))
            officeClass = OfficeClass(target);
    }
    for (const QByteArray& target : std::as_const(m_targets)) {
        if (IsSkipped(target))
            continue;
        if (IsText(target)) {
            // One text target gives all three text formats, and later text targets add nothing.
            add(ClipboardFormat::UnicodeText, target);
            add(ClipboardFormat::Text, target);
            add(ClipboardFormat::OemText, target);
        } else if (IsEnhancedMetafile(target)) {
            add(ClipboardFormat::EnhancedMetafile, target);
        } else if (IsMetafile(target)) {
            add(ClipboardFormat::MetafilePicture, target);
        } else if (IsBitmap(target)) {
            add(ClipboardFormat::Bitmap, target);
            add(ClipboardFormat::Dib, target);
        } else if (IsFileList(target) && !m_formatSet.contains(ClipboardFormat::FileList)) {
            // Only a list that names local files is a file list; a copied link is not.
            std::optional<QByteArray> bytes;
            try {
                // The list is read here, during open(), and kept in m_files for fileList(); a
                // failed read fails the whole open.
                bytes = readTarget(target);
            } catch (const ClipboardUnavailable&) {
                return OpenResult::Failed;
            } catch (const ClipboardTooLarge&) {
                // Offered, but reading it for the paste raises the error.
                add(ClipboardFormat::FileList, target);
            }
            if (bytes) {
                m_files = FilesFromUriList(*bytes);
                if (!m_files.isEmpty())
                    add(ClipboardFormat::FileList, target);
            }
        } else if (target == "text/html") {
            add(RegisterFormat(HtmlFormatName), target);
        } else if (target == "text/rtf" || target == "application/rtf") {
            add(RegisterFormat(RichTextName), target);
        } else if (IsDescriptor(target) && !officeClass.isEmpty()) {
            add(RegisterFormat(OwnerLinkName), target);
        } else if (IsLink(target) && !officeClass.isEmpty()) {
            add(RegisterFormat(ObjectLinkName), target);
        }
        // Every offered target is also registered under its own name. For example, text/html
        // yields both HTML Format and a format named text/html, and both read the same target.
        add(RegisterFormat(QString::fromUtf8(target)), target);
    }
    return OpenResult::Ok;
}

QByteArray ClipboardBackend::target(qint32 format) const {
    for (const Entry& entry : m_entries) {
        if (entry.format == format)
            return entry.target;
    }
    return {};
}

// Returns nullopt when the target is absent or the owner refuses it. Throws ClipboardTooLarge past
// SizeLimit, and ClipboardUnavailable on any other selection failure.
std::optional<QByteArray> ClipboardBackend::readTarget(const QByteArray& target) {
    if (m_local) {
        return RunOnGuiThread([&]() -> std::optional<QByteArray> {
            QClipboard* own = OwnClipboard();
            const QMimeData* mime = own != nullptr ? own->mimeData() : nullptr;
            if (mime == nullptr)
                return std::nullopt;
            // The own clipboard holds a QImage rather than encoded bytes, so bitmap targets are
            // encoded here in the requested type.
            if (IsBitmap(target) && mime->hasImage()) {
                QByteArray bytes = Encode(mime->imageData().value<QImage>(), target);
                return bytes.isEmpty() ? std::nullopt : std::optional(bytes);
            }
            if (!mime->hasFormat(QString::fromUtf8(target)))
                return std::nullopt;
            return mime->data(QString::fromUtf8(target));
        });
    }
    QByteArray bytes;
    switch (Selection().read(target, bytes)) {
    case X11Selection::Result::Ok:
        return bytes;
    case X11Selection::Result::Refused:
        return std::nullopt;
    case X11Selection::Result::TooLarge:
        throw ClipboardTooLarge();
    default:
        throw ClipboardUnavailable();
    }
}

// Reads the first candidate present in the snapshot; if that read gives nothing, later candidates
// are not tried.
std::optional<QByteArray> ClipboardBackend::firstTarget(const QByteArrayList& candidates) {
    for (const QByteArray& candidate : candidates) {
        if (m_targets.contains(candidate))
            return readTarget(candidate);
    }
    return std::nullopt;
}

std::optional<QByteArray> ClipboardBackend::data(qint32 format) {
    if (!isAvailable(format))
        return std::nullopt;
    if (format == ClipboardFormat::Text || format == ClipboardFormat::UnicodeText ||
        format == ClipboardFormat::OemText) {
        // All three text formats come from text(), so they come back as UTF-8 whichever target
        // carried them.
        const auto plain = text();
        return plain ? std::optional(plain->toUtf8()) : std::nullopt;
    }
    const QString name = RegisteredName(format);
    const QByteArray underlying = target(format);
    if (name == HtmlFormatName) {
        const auto html = readTarget(underlying);
        if (!html)
            return std::nullopt;
        QByteArray source;
        // The source address is taken as it is from Chromium's target, or else derived from
        // Mozilla's private URL target, and stays empty when neither is offered.
        if (const auto chromium = firstTarget({"chromium/x-source-url"}))
            source = *chromium;
        else if (const auto mozilla = firstTarget({"text/x-moz-url-priv"}))
            source = SourceUrlFromMozUrl(*mozilla);
        return MakeHtmlFormat(*html, source);
    }
    if (name == OwnerLinkName || name == ObjectLinkName) {
        QByteArray descriptor;
        // Takes the last descriptor target, the same one open() took the class from.
        for (const QByteArray& t : std::as_const(m_targets)) {
            if (IsDescriptor(t))
                descriptor = t;
        }
        QByteArray block = OfficeClass(descriptor) + '\0';
        if (name == OwnerLinkName)
            return block + Parameter(descriptor, "displayname") + '\0' + '\0' + '\0';
        // The link names the program, then the document and the item: keep those two.
        const auto link = readTarget(underlying);
        if (!link)
            return std::nullopt;
        // Everything after the first NUL is kept: a link "prog\0doc\0item\0" gives class + NUL +
        // "doc\0item\0", and a link with no NUL gives three NULs instead.
        const qsizetype program = link->indexOf('\0');
        return block + (program < 0 ? QByteArray("\0\0\0", 3) : link->mid(program + 1));
    }
    return readTarget(underlying);
}

std::optional<QString> ClipboardBackend::text() {
    // The UTF-8 targets are tried first in this order, then STRING and TEXT are read as Latin-1;
    // the result is nullopt when no text target is offered.
    for (const char* candidate : {"UTF8_STRING", "text/plain;charset=utf-8", "text/plain"}) {
        if (const auto bytes = firstTarget({candidate}))
            return QString::fromUtf8(*bytes);
    }
    if (const auto bytes = firstTarget({"STRING", "TEXT"}))
        return QString::fromLatin1(*bytes);
    return std::nullopt;
}

std::optional<QStringList> ClipboardBackend::fileList() {
    if (!isAvailable(ClipboardFormat::FileList))
        return std::nullopt;
    // Comes from the list read by open(); nothing is read from the clipboard here.
    return m_files;
}

QImage ClipboardBackend::image() {
    if (!isAvailable(ClipboardFormat::Bitmap))
        return {};
    // An image on the application's own clipboard is tried first and returned as it is.
    if (m_local) {
        const QImage own = RunOnGuiThread([] {
            QClipboard* clipboard = OwnClipboard();
            const QMimeData* mime = clipboard != nullptr ? clipboard->mimeData() : nullptr;
            return mime != nullptr && mime->hasImage() ? mime->imageData().value<QImage>()
                                                       : QImage();
        });
        if (!own.isNull())
            return own;
    }
    // PNG, BMP and JPEG are tried first, then the other bitmap targets in the order they are
    // offered. The first that decodes wins, and a null image means none did.
    QByteArrayList preferred = {"image/png", "image/bmp", "image/jpeg"};
    for (const QByteArray& t : std::as_const(m_targets)) {
        if (IsBitmap(t) && !preferred.contains(t))
            preferred.append(t);
    }
    for (const QByteArray& candidate : preferred) {
        if (!m_targets.contains(candidate))
            continue;
        if (const auto bytes = readTarget(candidate)) {
            QImage picture = QImage::fromData(*bytes);
            if (!picture.isNull())
                return picture;
        }
    }
    return {};
}

QStringList FilesFromUriList(const QByteArray& bytes) {
    QStringList files;
    for (QByteArray line : bytes.split('\n')) {
        line = line.trimmed();
        // Lines starting with # are comments, and copy or cut is the leading action line of the
        // gnome target; these and blank lines are skipped.
        if (line.isEmpty() || line.startsWith('#') || line == "copy" || line == "cut")
            continue;
        QByteArray path;
        if (line.startsWith("file:///"))
            path = line.mid(7);
        else if (line.startsWith("file://localhost/"))
            path = line.mid(16);
        else if (line.startsWith("file:/") && !line.startsWith("file://"))
            path = line.mid(5);
        else
            continue;
        const QByteArray decoded = QByteArray::fromPercentEncoding(path);
        // A path that holds a NUL once decoded, as from %00, is dropped, since no file path can
        // contain one.
        if (decoded.contains('\0'))
            continue;
        files.append(QString::fromUtf8(decoded));
    }
    return files;
}
