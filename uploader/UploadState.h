#pragma once

#include "platform/UploadJob.h"
#include "uploader/modLang.h"

#include <QList>
#include <QString>
#include <memory>

// One queued file as the list, the totals and the transfer see it.
struct UploadItem {
    QString LocalPath;
    QString ShortName;
    QString Extension;
    QString SizeText;
    qint64 ByteSize = 0;
    bool Included = false;
    QString Status;
    QString ServerReply;
    double Progress = 0;
    bool RowDirty = false;
    qint32 BlockCount = 0;
};

// Index 0 is scratch room for swaps; queued files are at 1..n, row i of the list shows
// item i.
struct UploadQueue {
    static constexpr qint32 MaxFiles = 32767;

    QList<UploadItem> items{UploadItem()};

    qint32 count() const { return static_cast<qint32>(items.size()) - 1; }
    void reset() { items = {UploadItem()}; }
};

// The state of one run of the chunked upload, and the stored BlockSize and Charset.
struct TransferState {
    // The block request in flight; released deferred, so its own result may replace it.
    UploadJobPtr Request;
    qint32 CurrentIndex = 0;
    qint32 FailCount = 0;
    bool CancelRequested = false;
    bool RunFinished = false;
    QString RequestBaseUrl;
    QString TextCharset = QStringLiteral("utf-8");
    QString LastTransferError;
    qint64 BlockBytes = 51200;
    qint64 CurrentBlock = 0;
    qint64 TotalFiles = 0;
    qint64 TotalBytes = 0;
    qint64 DoneFiles = 0;
    qint64 DoneBytes = 0;
    qint64 CurrentBytes = 0;
    bool TotalsDirty = false;
};

// What every upload control of one page shares: the queue, the transfer and the texts.
// Creating a control resets the parts that creation resets.
struct UploadPageState {
    UploadQueue Queue;
    TransferState Transfer;
    LangTexts Texts;
};
