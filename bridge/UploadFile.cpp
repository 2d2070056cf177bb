#include "bridge/UploadFile.h"

#include "bridge/CallState.h"
#include "bridge/LocalFileTrust.h"
#include "bridge/UploadRun.h"
#include "common/Files.h"
#include "common/Numbers.h"
#include "common/PrivateFolder.h"
#include "common/ScriptError.h"
#include "platform/MultipartForm.h"
#include "platform/Stream.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <memory>

namespace {
const QString BoundaryDashes = QStringLiteral("---------------------------"); // 27

QString FiveDigits(double random) {
    return QString::number(RoundToInt32(random * 100000.0)).rightJustified(5, QLatin1Char('0'));
}

// Text that would end the quoted file name or the header line early.
bool BreaksPartHeader(const QString& path) {
    return path.contains(QLatin1Char('"')) || path.contains(QLatin1Char('\r')) ||
           path.contains(QLatin1Char('\n'));
}

bool Skip(CallState& s) {
    if (s.RunIndex >= 0 && s.RunIndex < s.SavedNames.size())
        s.SavedNames[s.RunIndex] = QString();
    return true;
}

// The form the bridge has always sent: the path, then the file, all text in ASCII.
UploadContent FileForm(const QString& local, const std::shared_ptr<const RegularFile>& file) {
    if (!file->isOpen())
        throw ScriptError(3002, QStringLiteral("File could not be opened: ") + file->errorString(),
                          QStringLiteral("Stream"));
    MultipartForm form(BoundaryDashes + MakeBoundaryToken(), [](const QString& text) {
        return EncodeCharset(text, QStringLiteral("ASCII"));
    });
    form.addField(QStringLiteral("originalfile"), local);
    form.addFile(QStringLiteral("uploadfile"), local, file, 0, file->size());
    UploadContent content;
    content.contentType = form.contentType();
    content.body = form.finish();
    return content;
}

QString FailurePrefix(UploadJob::Failure failure) {
    switch (failure) {
    case UploadJob::Failure::Create:
        return QStringLiteral("XMLHTTP-Create:");
    case UploadJob::Failure::Open:
        return QStringLiteral("XMLHTTP-Open:");
    case UploadJob::Failure::Header:
        return QStringLiteral("XMLHTTP-setRequestHeader:");
    default:
        return QStringLiteral("XMLHTTP-Send:");
    }
}

// The answer to one file: a saved address goes into the page's HTML inside double quotes,
// so an answer that could end the attribute or open markup is no address, and the file
// counts as not accepted.
void OnFileAnswered(CallState& s, const UploadJob& job) {
    QString saved;
    if (job.status() == 200)
        saved = job.responseText().remove(QStringLiteral("\r\n"));
    if (saved.contains(QLatin1Char('"')) || saved.contains(QLatin1Char('<')) ||
        saved.contains(QLatin1Char('>')))
        saved.clear();
    if (s.RunIndex >= 0 && s.RunIndex < s.SavedNames.size())
        s.SavedNames[s.RunIndex] = saved;
    UploadNext(s);
}
} // namespace

QString MakeBoundaryToken() {
    QRandomGenerator* random = QRandomGenerator::global();
    const double r1 = random->generateDouble();
    const double r2 = random->generateDouble();
    return QStringLiteral("7d51") + FiveDigits(r1) + FiveDigits(r2);
}

QString UploadPathOf(const QString& path) {
    QString local = path;
    local.replace(QLatin1Char('|'), QLatin1Char(':'));
    local.replace(QStringLiteral("%20"), QStringLiteral(" "));
    return local;
}

bool UploadFile(CallState& s, const QString& path, const QString& address) {
    // 1. Turn C|/My%20Pictures/a.png into a usable path.
    const QString local = UploadPathOf(path);

    // 2.-3. Filters: a skipped file keeps its reference and the run goes on. Files of other
    // pages and processes count as missing.
    if (BreaksPartHeader(local) || !IsAllowedFile(local, s.LocalExt) ||
        !MayPageReadFile(local, s.TempFolder))
        return Skip(s);
    // The user's own files go only with the user's consent (the files the user copied are
    // such a consent); pseudo-files never.
    const LocalFileTrust trust = JudgeLocalFile(local, s.TempFolder);
    if (trust == LocalFileTrust::Never || (trust == LocalFileTrust::Ask && !s.RunConsented &&
                                           s.RunMode != QLatin1String("pastefilelist")))
        return Skip(s);
    // The file is opened once, here: its length and its bytes come from this descriptor,
    // so a path swapped since the check (for a FIFO, say) neither hangs nor changes the run.
    // A file that cannot be opened for another reason is reported when the body is made.
    auto file = std::make_shared<RegularFile>();
    if (!file->open(local) && file->notRegular())
        return Skip(s);
    const double size = double(file->isOpen() ? file->size() : QFileInfo(local).size()) / 1024.0;
    if (size > double(s.LocalSize))
        return Skip(s);

    // 4. A new request replaces the previous one.
    s.UploadRequest.reset();
    s.Error.clear();
    // A body that cannot be made is never sent: a truncated file on the server would pass
    // for a good upload. The run stops with the reason in Error. The file's bytes stream
    // from the descriptor while the request goes out.
    s.UploadRequest =
        UploadJobPtr(new UploadJob(address, [local, file] { return FileForm(local, file); }));
    s.UploadRequest->setOnResult([&s](UploadJob& job) { OnFileAnswered(s, job); });
    if (!s.UploadRequest->start()) {
        s.Error = FailurePrefix(s.UploadRequest->failure()) + s.UploadRequest->errorText();
        s.UploadRequest.reset();
    }
    // The run goes on when the request completes.
    return false;
}
