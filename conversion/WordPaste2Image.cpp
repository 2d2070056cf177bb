/*
 * Turns a picture on the clipboard into an image file in the temporary folder and an img tag for
 * it. A bitmap is taken as it is, while a metafile is first rendered into an image. The file name
 * is a timestamp with the extension chosen by the options. The method returns false only when
 * reading or rendering fails, and then Error holds the reason with a "Clipboard:" or "GDIPlus:"
 * prefix.
 */
#include "capture/cClipboard.h"
#include "capture/cSaveBitmapAs.h"
#include "capture/frmHidden.h"
#include "common/Events.h"
#include "common/Options.h"
#include "common/ScriptError.h"
#include "common/TextHelpers.h"
#include "conversion/cWord.h"
#include "platform/Clipboard.h"
#include "platform/ClipboardBackend.h"
#include "platform/MetafilePicture.h"

#include <optional>

namespace {

// Only the exact values "gif" and "png" are kept; any other value, or no imgtype at all, gives
// "jpg".
QString PictureType(const QString& options) {
    const QString type = GetOption(options, QStringLiteral("imgtype"), QString());
    if (type == QLatin1String("gif") || type == QLatin1String("png"))
        return type;
    return QStringLiteral("jpg");
}

// An office drawing is offered only as a metafile; the office engine renders it.
QImage RenderClipboardMetafile(qint32 format) {
    QByteArray bytes;
    cClipboard clipboard;
    if (clipboard.ClipboardOpen(0)) {
        clipboard.GetBinaryData(format, bytes);
        clipboard.ClipboardClose();
    }
    return RenderMetafile(bytes, format == ClipboardFormat::EnhancedMetafile
                                     ? MetafileKind::Enhanced
                                     : MetafileKind::Picture);
}

} // namespace

bool cWord::WordPaste2Image(const QString& s_Opt, QString& s_HTML) {
    LetPendingEventsRun();
    m_errorText.clear();
    s_HTML.clear();
    const QString type = PictureType(s_Opt);
    const QString path = m_tempFolder + MakeTimestamp() + QLatin1Char('.') + type;
    frmHidden& form = frmHidden::instance();

    // The first format present wins, so a bitmap is preferred over either kind of metafile.
    std::optional<qint32> format;
    for (const qint32 candidate : {ClipboardFormat::Bitmap, ClipboardFormat::EnhancedMetafile,
                                   ClipboardFormat::MetafilePicture}) {
        if (Clipboard::GetFormat(candidate)) {
            format = candidate;
            break;
        }
    }
    // A clipboard without a picture is not an error: the result is true, with empty HTML and empty
    // Error.
    if (!format)
        return true;
    try {
        if (*format == ClipboardFormat::Bitmap) {
            form.Picture1.setPicture(Clipboard::GetData(*format));
        } else {
            try {
                form.Picture1.setPicture(RenderClipboardMetafile(*format));
            } catch (const ClipboardTooLarge&) {
                // Re-raised so that the outer handler reports it with the "Clipboard:" prefix
                // instead of "GDIPlus:".
                throw;
            } catch (const ScriptError& error) {
                m_errorText = QStringLiteral("GDIPlus:") + error.description();
                return false;
            }
        }
    } catch (const ClipboardTooLarge& error) {
        m_errorText = QStringLiteral("Clipboard:") + error.description();
        return false;
    }
    // A failed save adds no tag but still returns true, with Error left empty.
    if (cSaveBitmapAs().SavePictureFromHDC(form.Picture1.image(), path))
        s_HTML += QStringLiteral("<img src=\"") + path + QStringLiteral("\" border=0><br>");
    return true;
}
