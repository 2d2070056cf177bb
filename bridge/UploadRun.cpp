/*
 * Runs the upload of the local files referenced in the page's Body. StartRun records the mode,
 * CollectLocalFiles gathers the distinct references that the mode's pattern finds into FileList,
 * and, when some of them need the user's consent, the run waits for the answer. UploadNext then
 * steps RunIndex through the list, calling UploadFile for each file: a skipped file loops on at
 * once, while a sent one returns and the request's answer calls UploadNext again. FinishUpload
 * swaps every accepted reference in Body for its saved address and fills OriginalFiles and
 * SavedFiles. RunIndex, FileList and SavedNames carry the run between these callbacks.
 */
#include "bridge/UploadRun.h"

#include "bridge/CallState.h"
#include "bridge/LocalFileTrust.h"
#include "bridge/UploadFile.h"
#include "common/Events.h"
#include "common/Files.h"
#include "common/RegExp.h"
#include "common/TextHelpers.h"

#include <QFileInfo>
#include <QUrl>

namespace {
// The group closes LocalPattern, and the pattern is matched with IgnoreCase, so "PNG" counts as
// well.
const QString PictureExtensions = QStringLiteral(
    "(bmp|bmz|cdr|cgm|dib|emf|emz|eps|gfa|gif|ico|jfif|jpg|jpe|jpeg|pct|pcz|pict|png|rle|tif|tiff|"
    "wpg|wmz|wmf|xbm|xpm)");

// A quoted "file:///" reference with a drive letter (C: or C|), or an absolute Linux
// path (file:///home/...), of a picture type.
const QString LocalPattern = QStringLiteral(R"("file:///(?:[a-zA-Z][:\|])?[^\*\?"\<\>\|]+?\.)") +
                             PictureExtensions + QStringLiteral("\"");
// Matches a src attribute whose path runs through the Word converter's files folder; the reference
// is the text between src=" and the closing quote.
const QString WordPattern = QStringLiteral(
    R"(src="[^\*\?"\<\>\|]*?Tessary_Temp_Word_Doc[\._\-]files[/\\][^\*\?"\<\>\|]+?")");
const QString ExcelPattern = QStringLiteral(
    R"(src="[^\*\?"\<\>\|]*?Tessary_Temp_Excel_Sheet[0-9]*[\._\-]files[/\\][^\*\?"\<\>\|]+?")");
// Used for every mode other than local, word and excel, such as wordimage: any src attribute.
const QString SrcPattern = QStringLiteral(R"(src="[^\*\?"\<\>\|]+?")");

bool IsLocalMode(const QString& mode) {
    return mode == QLatin1String("local");
}

bool HasDriveLetter(const QString& path) {
    // Only an ASCII letter counts as a drive: "C|/a.png" and "c:/a.png" have one, "home/u/a.png"
    // has none.
    return path.size() >= 2 && path.at(0).isLetter() && path.at(0).unicode() < 128 &&
           (path.at(1) == QLatin1Char(':') || path.at(1) == QLatin1Char('|'));
}

// What follows "file:///": a drive-letter path stays as it is, anything else is an
// absolute Linux path and gets its leading "/" back.
QString PathAfterFileScheme(const QString& rest) {
    // For example "home/u/a.png" becomes "/home/u/a.png", while "C:/a.png" stays unchanged.
    return HasDriveLetter(rest) ? rest : QStringLiteral("/") + rest;
}

QString PatternFor(const QString& mode) {
    if (IsLocalMode(mode))
        return LocalPattern;
    if (mode == QLatin1String("word"))
        return WordPattern;
    if (mode == QLatin1String("excel"))
        return ExcelPattern;
    return SrcPattern;
}
// The local path a collected reference names.
QString LocalPathOf(const CallState& s, const QString& entry) {
    if (IsLocalMode(s.RunMode))
        return PathAfterFileScheme(entry);
    if (s.RunMode == QLatin1String("word") || s.RunMode == QLatin1String("excel")) {
        // The scheme is compared case-insensitively, as the patterns match.
        if (entry.left(8).toLower() == QLatin1String("file:///"))
            return PathAfterFileScheme(entry.mid(8));
        // For example "./Tessary_Temp_Word_Doc.files\image1.png" becomes TempFolder followed by
        // "Tessary_Temp_Word_Doc.files/image1.png".
        QString relative = entry.startsWith(QLatin1String("./")) ? entry.mid(2) : entry;
        relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
        return s.TempFolder + relative;
    }
    return entry;
}

// The files of the run that only go with the user's consent: the user's own files that
// the page named, as opposed to those the components made for it or the user copied.
QStringList FilesNeedingConsent(const CallState& s) {
    QStringList files;
    // Files the user copied count as consented, and UploadFile lets them through as well.
    if (s.RunMode == QLatin1String("pastefilelist"))
        return files;
    // Index 0 is the empty head slot of FileList.
    for (qsizetype i = 1; i < s.FileList.size(); ++i) {
        const QString path = UploadPathOf(LocalPathOf(s, s.FileList.at(i)));
        // The same extension filter and trust judgement that UploadFile applies, so the question
        // lists only the files that would otherwise be skipped.
        if (!IsAllowedFile(path, s.LocalExt) ||
            JudgeLocalFile(path, s.TempFolder) != LocalFileTrust::Ask)
            continue;
        // The user sees what would really go: a link as the file it leads to.
        const QString real = QFileInfo(path).canonicalFilePath();
        const QString shown = real == path ? path : path + QStringLiteral(" \u2192 ") + real;
        // Two references can lead to the same shown text, and each is listed once.
        if (!files.contains(shown))
            files.append(shown);
    }
    return files;
}

QString HostOf(const QString& address) {
    const QString host = QUrl(address).host();
    // For an address without a host, such as a relative one, the whole text is shown instead.
    return host.isEmpty() ? address : host;
}
} // namespace

void StartRun(CallState& s, const QString& mode) {
    s.RunMode = mode;
    // A question left over from a previous run is dropped before the new run starts.
    s.Consent.reset();
    s.RunConsented = false;
    CollectLocalFiles(s);
    const QStringList asking = FilesNeedingConsent(s);
    if (!asking.isEmpty()) {
        UploadConsentPtr consent(new UploadConsent);
        // When no window can be shown, the code falls through to UploadNext with RunConsented
        // false, so the files needing consent are skipped.
        if (consent->ask(asking, HostOf(s.UploadUrl), s.Lang)) {
            QObject::connect(consent.get(), &UploadConsent::answered, consent.get(),
                             [&s](bool upload) {
                                 s.RunConsented = upload;
                                 // The consent is reset inside its own signal; its deleter uses
                                 // deleteLater, so the object outlives the emission.
                                 s.Consent.reset();
                                 UploadNext(s);
                             });
            // The run waits here: UploadNext only comes from the answer.
            s.Consent = std::move(consent);
            return;
        }
    }
    UploadNext(s);
}

void CollectLocalFiles(CallState& s) {
    RegExp re;
    re.Pattern = PatternFor(s.RunMode);
    re.IgnoreCase = true;
    re.Global = true;
    const QList<RegExpMatch> matches = re.Execute(s.Body);
    const qsizetype head = IsLocalMode(s.RunMode) ? 9 : 5;
    // The empty slot 0 makes file numbers start at 1, matching RunIndex.
    s.FileList = QStringList{QString()};
    for (const RegExpMatch& match : matches) {
        LetPendingEventsRun();
        const QString reference = match.value.mid(head, match.value.size() - head - 1);
        // A reference seen twice is collected once, and FinishUpload replaces all of its
        // occurrences in one pass.
        if (s.FileList.size() > 1 && s.FileList.contains(reference, Qt::CaseSensitive))
            continue;
        s.FileList.append(reference);
    }
    // Zero, so the first turn of UploadNext reaches 1 and sets up SavedNames.
    s.RunIndex = 0;
}

void UploadNext(CallState& s) {
    // A skipped file comes back here as a loop turn instead of one call level per file.
    for (;;) {
        LetPendingEventsRun();
        s.RunIndex += 1;
        const qint32 n = qint32(s.FileList.size()) - 1;
        if (s.RunIndex == 1) {
            s.RunDone = false;
            s.SavedNames = QStringList();
            // SavedNames gets n+1 empty entries, at least one, aligned with FileList.
            for (qint32 i = 0; i <= std::max(n, 0); ++i)
                s.SavedNames.append(QString());
        }
        // With no references, n is 0, the first turn already finishes and RunDone becomes true.
        if (s.RunIndex > n) {
            FinishUpload(s);
            return;
        }
        const QString address =
            s.UploadUrl + QStringLiteral("&rnd=") + ZeroPad(s.RunIndex, 3, n + 1);
        // False means a request is on its way, and its answer calls UploadNext again, or the
        // request could not start and Error holds the reason; in both cases this loop stops.
        if (!UploadFile(s, LocalPathOf(s, s.FileList.at(s.RunIndex)), address))
            return;
    }
}

void ReleaseUploadRequest(CallState& s) {
    s.UploadRequest.reset();
    s.Consent.reset();
}

void FinishUpload(CallState& s) {
    // The request is dropped before the results are built; it is released deferred, because this
    // can run from inside its own result.
    s.UploadRequest.reset();
    s.OriginalFiles.clear();
    s.SavedFiles.clear();
    qint32 count = 0;
    const bool local = IsLocalMode(s.RunMode);
    for (qsizetype i = 1; i < s.FileList.size(); ++i) {
        const QString& entry = s.FileList.at(i);
        // With no separator both searches give -1, so the name is the whole entry.
        const qsizetype cut =
            std::max(entry.lastIndexOf(QLatin1Char('/')), entry.lastIndexOf(QLatin1Char('\\')));
        const QString name = entry.mid(cut + 1);
        const QString saved = i < s.SavedNames.size() ? s.SavedNames.at(i) : QString();
        // A skipped or refused file keeps its reference in Body and is left out of both lists.
        if (saved.isEmpty())
            continue;
        const QChar quote = QLatin1Char('"');
        if (local)
            s.Body.replace(quote + QStringLiteral("file:///") + entry + quote,
                           quote + saved + quote, Qt::CaseSensitive);
        else
            s.Body.replace(QStringLiteral("src=\"") + entry + quote,
                           QStringLiteral("src=\"") + saved + quote, Qt::CaseInsensitive);
        count += 1;
        // For two accepted files a.png and b.png, OriginalFiles becomes "a.png|b.png".
        if (count > 1) {
            s.OriginalFiles += QLatin1Char('|');
            s.SavedFiles += QLatin1Char('|');
        }
        s.OriginalFiles += name;
        s.SavedFiles += saved;
    }
    s.FileList.clear();
    s.SavedNames.clear();
    // From here on Status reads "ok".
    s.RunDone = true;
}
