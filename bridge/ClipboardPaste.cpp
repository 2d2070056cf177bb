#include "bridge/CallState.h"
#include "bridge/EmbeddedPictures.h"
#include "bridge/Tessarex.h"
#include "bridge/UploadRun.h"
#include "capture/ClipboardReaders.h"
#include "common/Options.h"
#include "common/TextHelpers.h"
#include "conversion/cExcel.h"
#include "conversion/cWord.h"
#include "platform/Clipboard.h"
#include "platform/ClipboardBackend.h"

namespace {

bool IsHtmlMode(const QString& options) {
    return GetOption(options, QStringLiteral("mode"), QString()) == QLatin1String("html");
}

QString Flag(bool on) {
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

// The text of a clipboard format; one over the size limit counts as absent here.
QString FormatTextOrEmpty(const QString& name) {
    try {
        return GetClipboardFormatText(name);
    } catch (const ClipboardTooLarge&) {
        return {};
    }
}

// Which office application copied, from the link texts its copy carries.
QString OfficeFlag() {
    const QString owner = FormatTextOrEmpty(QStringLiteral("OwnerLink"));
    const QString object = FormatTextOrEmpty(QStringLiteral("ObjectLink"));
    const auto begins = [&](QLatin1String prefix) {
        return owner.left(prefix.size()) == prefix || object.left(prefix.size()) == prefix;
    };
    if (begins(QLatin1String("Word.Document")))
        return QStringLiteral("1");
    if (begins(QLatin1String("Excel.Sheet")))
        return QStringLiteral("2");
    return QStringLiteral("0");
}

// On this desktop only the office suite describes its copies with link formats (the
// clipboard makes them from the suite's object descriptor).
bool CopiedFromOfficeSuite() {
    return OfficeFlag() != QLatin1String("0");
}

// The clipboard's HTML for a paste, or false with the call state's error text set when the
// owner offers more than a paste takes (no run starts then).
bool ReadPastedHtml(CallState& s, QString& html) {
    try {
        html = GetClipboardHtml();
        return true;
    } catch (const ClipboardTooLarge& error) {
        s.Style.clear();
        s.Body.clear();
        s.Error = QStringLiteral("Clipboard:") + error.description();
        return false;
    }
}

bool HasHtml() {
    try {
        return !GetClipboardHtml().isEmpty();
    } catch (const ClipboardTooLarge&) {
        return true; // offered, only too large to paste
    }
}

} // namespace

QString Tessarex::GetClipboardFlag() {
    const bool picture = Clipboard::GetFormat(ClipboardFormat::Bitmap) ||
                         Clipboard::GetFormat(ClipboardFormat::EnhancedMetafile) ||
                         Clipboard::GetFormat(ClipboardFormat::MetafilePicture);
    const bool text = Clipboard::GetFormat(ClipboardFormat::Text);
    const bool richText = Clipboard::GetFormat(ClipboardFormat::RichText);
    const bool files = Clipboard::GetFormat(ClipboardFormat::FileList);
    const bool html = HasHtml();
    return QStringList{Flag(picture), Flag(text), Flag(richText),
                       Flag(files),   Flag(html), OfficeFlag()}
        .join(QLatin1Char('|'));
}

void Tessarex::PasteWord(const QString& s_Opt) {
    CallState& s = state();
    if (IsHtmlMode(s_Opt)) {
        QString html;
        if (!ReadPastedHtml(s, html))
            return;
        cWord word(s.Error, s.TempFolder);
        word.setFromOfficeSuite(CopiedFromOfficeSuite());
        word.OptimizeHTML(QStringLiteral("paste"), html, s_Opt, s.Style, s.Body);
        s.Body = SaveEmbeddedPictures(s.Body, s.TempFolder, MakeTimestamp());
        StartRun(s, QStringLiteral("local"));
        return;
    }
    s.Style.clear();
    if (!cWord(s.Error, s.TempFolder).WordPaste2Image(s_Opt, s.Body))
        return;
    StartRun(s, QStringLiteral("wordimage"));
}

void Tessarex::PasteExcel(const QString& s_Opt) {
    CallState& s = state();
    if (IsHtmlMode(s_Opt)) {
        QString html;
        if (!ReadPastedHtml(s, html))
            return;
        cExcel excel(s.Error);
        excel.setFromOfficeSuite(CopiedFromOfficeSuite());
        excel.OptimizeHTML(QStringLiteral("paste"), html, s_Opt, s.Style, s.Body);
        s.Body = SaveEmbeddedPictures(s.Body, s.TempFolder, MakeTimestamp());
        StartRun(s, QStringLiteral("local"));
        return;
    }
    s.Style.clear();
    if (!cWord(s.Error, s.TempFolder).WordPaste2Image(s_Opt, s.Body))
        return;
    StartRun(s, QStringLiteral("wordimage"));
}

void Tessarex::PasteImage(const QString& s_Opt) {
    CallState& s = state();
    s.Style.clear();
    if (cWord(s.Error, s.TempFolder).WordPaste2Image(s_Opt, s.Body))
        StartRun(s, QStringLiteral("wordimage"));
}
