/*
 * Runs the chunked upload as a chain of asynchronous requests. SendNext picks the next included
 * file that is not yet ok, together with its block. SendBlock starts a job whose body BlockForm
 * reads from the file as the request goes out. The answer comes to OnBlockAnswered, which updates
 * the item and the totals and calls SendNext again. Files and blocks count from 1 in the page's
 * TransferState, and the server's reply to a block names the partial file for later addresses. The
 * chain ends in StopTransfer, whose RunFinished flag the control's timer watches.
 */
#include "uploader/modSendFile.h"

#include "common/Blanks.h"
#include "common/Files.h"
#include "common/RegexOps.h"
#include "common/ScriptError.h"
#include "common/TextHelpers.h"
#include "uploader/UploadState.h"
#include "uploader/clsHugeBinaryFile.h"
#include "uploader/clsXmlHttpPost.h"
#include "uploader/modPublic.h"

#include <exception>
#include <memory>

namespace {

QString Describe(const std::exception& error) {
    if (const auto* script = dynamic_cast<const ScriptError*>(&error))
        return script->description();
    return QString::fromLocal8Bit(error.what());
}

// An empty file still goes out as one request, so the server learns it exists.
qint64 EffectiveBlockCount(const UploadItem& item) {
    return std::max<qint64>(1, item.BlockCount);
}

// Precondition: CurrentIndex names a queued file, 1..count.
UploadItem& Current(UploadPageState& page) {
    return page.Queue.items[page.Transfer.CurrentIndex];
}

bool CurrentIsValid(const UploadPageState& page) {
    return page.Transfer.CurrentIndex >= 1 && page.Transfer.CurrentIndex <= page.Queue.count();
}

// Marks the current file failed and drops its partial bytes from the progress; because its status
// is no longer uploading, SendNext moves on to the next file.
void Refuse(UploadPageState& page) {
    TransferState& t = page.Transfer;
    UploadItem& item = Current(page);
    ++t.FailCount;
    item.ServerReply.clear();
    item.Status = QStringLiteral("errorupload");
    item.RowDirty = true;
    t.CurrentBytes = 0;
    t.TotalsDirty = true;
}

// The current block's body: the path field, then the block, read from the file as the
// request goes out. Raises (with the path) when the file cannot be opened or no longer has
// the size it had when it was queued: sending old and new blocks mixed would store a file
// that never existed; a file that changes size while its block goes out fails the request.
UploadContent BlockForm(const QString& path, qint64 queuedSize, qint64 offset, qint64 length,
                        const QString& charset) {
    const ScriptError unreadable(ScriptErrorNumber::InvalidCall, path, QStringLiteral("Tessaload"));
    // The upload has always opened its files for update: a file it may not write is
    // refused, as before.
    {
        clsHugeBinaryFile check;
        if (!check.OpenFile(path, false) || check.FileSize() != queuedSize)
            throw unreadable;
    }
    // Shared so the body can go on reading the range after this function returns.
    auto file = std::make_shared<RegularFile>();
    if (!file->open(path) || file->size() != queuedSize)
        throw unreadable;
    clsXmlHttpPost post;
    post.setCharset(charset);
    post.AddForm(QStringLiteral("originalfile"), path);
    post.AddFileRange(QStringLiteral("uploadfile"), path, std::move(file), offset, length);
    post.AddEnd();
    return UploadContent{post.ContentType(), post.Body()};
}

QString FailurePrefix(UploadJob::Failure failure) {
    switch (failure) {
    case UploadJob::Failure::Create:
        return QStringLiteral("XMLHTTP-Create:");
    case UploadJob::Failure::Open:
        return QStringLiteral("XMLHTTP-Open:");
    case UploadJob::Failure::Body:
        return QStringLiteral("ReadFile:");
    default:
        return QStringLiteral("XMLHTTP-Send:");
    }
}

void OnBlockAnswered(UploadPageState& page, const UploadJob& job);

// True when the block request is on its way.
bool SendBlock(UploadPageState& page) {
    TransferState& t = page.Transfer;
    const UploadItem& item = Current(page);
    QString address;
    try {
        address = BlockAddress(page);
    } catch (const std::exception& error) {
        t.LastTransferError = QStringLiteral("XMLHTTP-Open:") + Describe(error);
        return false;
    }
    // Blocks count from 1. With 51200-byte blocks, block 3 starts at 102400, and for a 120000-byte
    // file its length is clamped to 17600. An empty file gives one block of 0 bytes.
    const qint64 offset = (t.CurrentBlock - 1) * t.BlockBytes;
    const qint64 length = std::clamp<qint64>(item.ByteSize - offset, 0, t.BlockBytes);
    t.Request.reset();
    t.Request = UploadJobPtr(new UploadJob(address, [path = item.LocalPath, size = item.ByteSize,
                                                     offset, length, charset = t.TextCharset] {
        return BlockForm(path, size, offset, length, charset);
    }));
    // The callback holds a reference to the page, which must outlive the request; StopTransfer
    // releases the request.
    t.Request->setOnResult([&page](UploadJob& job) { OnBlockAnswered(page, job); });
    if (!t.Request->start()) {
        t.LastTransferError = FailurePrefix(t.Request->failure()) + t.Request->errorText();
        return false;
    }
    return true;
}

// The answer to the block in flight.
void OnBlockAnswered(UploadPageState& page, const UploadJob& job) {
    TransferState& t = page.Transfer;
    if (!CurrentIsValid(page))
        return;
    bool accepted = false;
    QString text;
    try {
        // A block is accepted only on status 200 with a reply that, once line breaks are removed
        // and it is trimmed, is non-empty and has no '<'. So "  ab12\r\n" becomes "ab12" and is
        // accepted, while an HTML page is refused. A decoding error also refuses the block.
        if (job.status() == 200) {
            const QByteArray& bytes = job.responseBody();
            if (!bytes.isEmpty())
                text = BytesToText(bytes, t.TextCharset);
            text = TrimBlanks(RegexReplace(text, QStringLiteral("[\\r\\n]+"), QString()));
            accepted = !text.isEmpty() && !text.contains(QLatin1Char('<'));
        }
    } catch (const std::exception&) {
        accepted = false;
    }
    UploadItem& item = Current(page);
    if (accepted) {
        item.ServerReply = text;
        item.RowDirty = true;
        // Before the last block, progress is the bytes sent so far: block 2 of a 120000-byte file
        // in 51200-byte blocks gives 102400/120000, about 0.85. The last block finishes the file
        // and adds its bytes to the done totals.
        if (t.CurrentBlock != EffectiveBlockCount(item)) {
            item.Progress = double(t.CurrentBlock * t.BlockBytes) / double(item.ByteSize);
            t.CurrentBytes = t.CurrentBlock * t.BlockBytes;
        } else {
            item.Progress = 1;
            item.Status = QStringLiteral("ok");
            t.CurrentBytes = 0;
            t.DoneBytes += item.ByteSize;
            ++t.DoneFiles;
        }
    } else {
        Refuse(page);
    }
    t.TotalsDirty = true;
    SendNext(page, false);
}

} // namespace

QString BlockAddress(const UploadPageState& page) {
    const TransferState& t = page.Transfer;
    const UploadItem& item = page.Queue.items.at(t.CurrentIndex);
    // Block 1 carries no blockfile, and later blocks carry the reply to the previous block. The
    // last block also carries blockflag=end, so a one-block file sends the end flag with its first
    // request.
    QString address = t.RequestBaseUrl + QStringLiteral("&rnd=") +
                      ZeroPad(t.CurrentIndex, 3, page.Queue.count() + 1);
    if (t.CurrentBlock > 1)
        address += QStringLiteral("&blockfile=") + UrlEncode(item.ServerReply, t.TextCharset);
    if (t.CurrentBlock == EffectiveBlockCount(item))
        address += QStringLiteral("&blockflag=end");
    return address;
}

QString CancelAddress(const UploadPageState& page) {
    const TransferState& t = page.Transfer;
    const UploadItem& item = page.Queue.items.at(t.CurrentIndex);
    return t.RequestBaseUrl + QStringLiteral("&blockflag=cancel&blockfile=") +
           UrlEncode(item.ServerReply + QLatin1Char('.') + item.Extension, t.TextCharset);
}

void StopTransfer(UploadPageState& page) {
    TransferState& t = page.Transfer;
    t.Request.reset();
    t.RunFinished = true;
}

void SendNext(UploadPageState& page, bool start) {
    TransferState& t = page.Transfer;
    QList<UploadItem>& items = page.Queue.items;
    const qint32 n = page.Queue.count();
    // A new run resets the counters, puts cancelled files back to wait and sums totals over the
    // included files. Files already ok count as done, so a retry shows them finished.
    if (start) {
        t.RunFinished = false;
        t.FailCount = 0;
        t.CurrentIndex = 1;
        t.CancelRequested = false;
        t.CurrentBlock = 1;
        t.TotalFiles = t.TotalBytes = t.DoneFiles = t.DoneBytes = t.CurrentBytes = 0;
        for (qint32 i = 1; i <= n; ++i) {
            UploadItem& item = items[i];
            if (item.Status == QLatin1String("cancel")) {
                item.Status = QStringLiteral("wait");
                item.RowDirty = true;
            }
            if (item.Included) {
                ++t.TotalFiles;
                t.TotalBytes += item.ByteSize;
            }
            if (item.Status == QLatin1String("ok")) {
                ++t.DoneFiles;
                t.DoneBytes += item.ByteSize;
            }
        }
        t.TotalsDirty = true;
    } else {
        const bool valid = CurrentIsValid(page);
        // On cancel, a file in the middle of its blocks is marked cancel and the server is asked
        // to drop its partial file; a failure of that request is ignored.
        if (t.CancelRequested) {
            if (valid && Current(page).Status == QLatin1String("uploading")) {
                UploadItem& item = Current(page);
                item.Status = QStringLiteral("cancel");
                item.RowDirty = true;
                try {
                    HttpGetText(CancelAddress(page));
                } catch (const std::exception&) {
                    // The server forgets the partial file by itself in time.
                }
            }
            StopTransfer(page);
            return;
        }
        // A file that is no longer uploading, whether ok or failed, moves the run to the next file
        // from block 1; otherwise that file's next block follows.
        if (!valid || Current(page).Status != QLatin1String("uploading")) {
            t.CurrentBlock = 1;
            ++t.CurrentIndex;
        } else {
            ++t.CurrentBlock;
        }
    }

    for (;;) {
        // Skips excluded files and files already ok: with item 1 excluded, item 2 ok and item 3
        // waiting, the search lands on 3.
        qint32 i = std::max(t.CurrentIndex, 1);
        while (i <= n && (!items[i].Included || items[i].Status == QLatin1String("ok")))
            ++i;
        if (i > n) {
            StopTransfer(page);
            return;
        }
        t.CurrentIndex = i;
        if (t.CurrentBlock == 1) {
            items[i].Progress = 0;
            items[i].Status = QStringLiteral("uploading");
            items[i].RowDirty = true;
        }
        if (SendBlock(page))
            return;
        // No answer will come for a block that never left: refuse the file, as the
        // server would have, and go on with the next one.
        t.Request.reset();
        Refuse(page);
        t.CurrentBlock = 1;
        ++t.CurrentIndex;
    }
}
