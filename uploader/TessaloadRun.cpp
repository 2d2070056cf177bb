// The run of the upload control: Upload, Cancel and the 50 ms timer that redraws the
// window and ends the run.
#include "uploader/ModalMessage.h"
#include "uploader/Tessaload.h"
#include "uploader/modSendFile.h"

#include <QTimer>

bool Tessaload::timerActive() const {
    return Timer1->isActive();
}

// Action and type are appended to the address: a SendUrl of "up.asp?id=7" with type image gives
// "up.asp?id=7&action=mfu&type=image", and every block address is built on it.
void Tessaload::cmdUpload_Click() {
    if (m_state.Queue.count() < 1)
        return;
    EnableControls(false);
    emit OnUpload(QStringLiteral("begin"), QString());
    m_state.Transfer.RequestBaseUrl =
        m_sendUrl + QStringLiteral("&action=mfu") + QStringLiteral("&type=") + m_fileType;
    m_firstPendingRow = 1;
    // The timer starts before the first send because SendNext may end the run at once when nothing
    // is left to send, and only the timer reports an end.
    Timer1->start();
    SendNext(m_state, true);
}

// During a run, cancelling only raises the flag, which SendNext acts on when the block in flight
// is answered; when idle, the event goes out at once.
void Tessaload::cmdCancel_Click() {
    if (timerActive())
        m_state.Transfer.CancelRequested = true;
    else
        emit OnCancel(QString());
}

void Tessaload::Timer1_Timer() {
    TransferState& t = m_state.Transfer;
    if (t.TotalsDirty) {
        t.TotalsDirty = false;
        ShowTotals(true);
    }
    const bool finished = t.RunFinished;
    QList<UploadItem>& items = m_state.Queue.items;
    // Rows are redrawn from the first unfinished one up to the current file. Each row that ends ok
    // or failed moves that starting point past it, so later ticks skip it.
    const qint32 last = std::min(m_state.Queue.count(), t.CurrentIndex);
    for (qint32 i = m_firstPendingRow; i <= last; ++i) {
        if (items[i].Included && items[i].RowDirty)
            RefreshRow(i, items[i].Progress);
        if (items[i].Status == QLatin1String("ok") ||
            items[i].Status == QLatin1String("errorupload"))
            m_firstPendingRow = i + 1;
    }
    if (!finished)
        return;
    Timer1->stop();
    if (t.CancelRequested) {
        EnableControls(true);
        emit OnCancel(QStringLiteral("upload"));
        return;
    }
    if (t.FailCount < 1) {
        emit OnUpload(QStringLiteral("endall"), GetResultList());
        EnableControls(true);
        return;
    }
    const LangTexts& texts = m_state.Texts;
    const std::optional<QMessageBox::StandardButton> answer =
        AskModal(this, QMessageBox::NoIcon, texts.LangNotice,
                 QString(texts.LangRetryPrompt)
                     .replace(QStringLiteral("{count}"), QString::number(t.FailCount)),
                 QMessageBox::Yes | QMessageBox::No, QStringLiteral("RetryQuestion"));
    if (!answer)
        return; // the control is gone, and its page with it
    // A retry starts a fresh run, and SendNext skips files already ok, so only the failed ones are
    // sent again.
    if (*answer == QMessageBox::Yes) {
        emit OnUpload(QStringLiteral("retry"), QString());
        m_firstPendingRow = 1;
        Timer1->start();
        SendNext(m_state, true);
    } else {
        emit OnUpload(QStringLiteral("endapart"), GetResultList());
        EnableControls(true);
    }
}
