/*
 * Builds and shows the consent question on the GUI thread and turns the user's choice into a
 * single answered signal. ask runs its body through RunOnGuiThread, replaces any earlier window of
 * this object, and connects the window's signals to lambdas living on this object, so the answer
 * is delivered on this object's thread. m_answered lets only the first of buttonClicked and
 * finished through. The window deletes itself on close, and the destructor deletes a still-open
 * one on the GUI thread.
 */
#include "bridge/UploadConsent.h"

#include "common/ThreadCall.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <cstdio>

namespace {

struct ConsentTexts {
    QString title;
    QString question; // %1 the number of files, %2 the host
    QString more;     // %1 the number of files not listed
    QString upload;
    QString skip;
};

// The language is compared exactly, so any text other than "zh-cn" or "zh-tw", such as "ZH-CN" or
// "en", gets the English texts.
ConsentTexts TextsFor(const QString& lang) {
    if (lang == QLatin1String("zh-cn"))
        return {QStringLiteral("Tessary：上传本地文件？"),
                QStringLiteral("此网页要将您电脑上的 %1 个文件上传到 %2："),
                QStringLiteral("……另有 %1 个文件"), QStringLiteral("上传(&U)"),
                QStringLiteral("跳过(&S)")};
    if (lang == QLatin1String("zh-tw"))
        return {QStringLiteral("Tessary：上傳本機檔案？"),
                QStringLiteral("此網頁要將您電腦上的 %1 個檔案上傳到 %2："),
                QStringLiteral("……另有 %1 個檔案"), QStringLiteral("上傳(&U)"),
                QStringLiteral("略過(&S)")};
    return {QStringLiteral("Tessary: upload local files?"),
            QStringLiteral("This page wants to upload %1 file(s) from your computer to %2:"),
            QStringLiteral("… and %1 more"), QStringLiteral("&Upload"), QStringLiteral("&Skip")};
}

// Whether windows can be shown at all: a widget application on a real display.
bool CanAsk() {
    // The offscreen and minimal platforms show nothing to a user, and a plain core application
    // cannot create widgets.
    const QString platform = QGuiApplication::platformName();
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr &&
           platform != QLatin1String("offscreen") && platform != QLatin1String("minimal") &&
           QGuiApplication::primaryScreen() != nullptr;
}

// With 20 files, the first 12 are listed, followed by the line for the 8 more.
constexpr int ListedFiles = 12;

} // namespace

UploadConsent::UploadConsent(QObject* parent) : QObject(parent) {}

UploadConsent::~UploadConsent() {
    // The QPointer is null once the window has closed and deleted itself, which makes the delete a
    // no-op; an open window is deleted on the GUI thread, where it lives.
    RunOnGuiThread([this] { delete m_prompt.data(); });
}

QString UploadConsent::TitleFor(const QString& lang) {
    return TextsFor(lang).title;
}

bool UploadConsent::ask(const QStringList& files, const QString& host, const QString& lang) {
    return RunOnGuiThread([&] {
        if (!CanAsk()) {
            std::fprintf(stderr,
                         "tessary: no display to ask whether %lld local file(s) may go to %s; "
                         "they are not uploaded\n",
                         static_cast<long long>(files.size()), qPrintable(host));
            return false;
        }
        // Only one window per object stays open: a second ask removes the first.
        delete m_prompt.data();
        const ConsentTexts texts = TextsFor(lang);
        // For 3 files going to host h, this gives the question with 3 and h, a blank line, then
        // one path per line.
        QString text = texts.question.arg(files.size()).arg(host) + QStringLiteral("\n\n");
        text += files.mid(0, ListedFiles).join(u'\n');
        if (files.size() > ListedFiles)
            text += u'\n' + texts.more.arg(files.size() - ListedFiles);
        auto* prompt = new QMessageBox(QMessageBox::Question, texts.title, text);
        prompt->setAttribute(Qt::WA_DeleteOnClose);
        // Plain text shows file names containing markup characters as they are.
        prompt->setTextFormat(Qt::PlainText);
        QPushButton* upload = prompt->addButton(texts.upload, QMessageBox::AcceptRole);
        QPushButton* skip = prompt->addButton(texts.skip, QMessageBox::RejectRole);
        // Nothing leaves by a stray Enter or by closing the window.
        prompt->setDefaultButton(skip);
        prompt->setEscapeButton(skip);
        prompt->setWindowFlag(Qt::WindowStaysOnTopHint);
        // Both reach this object's thread queued, and nothing there reads the window: the
        // button is only compared. Closing the window clicks no button: that is a "Skip".
        m_answered = false;
        connect(prompt, &QMessageBox::buttonClicked, this, [this, upload](QAbstractButton* b) {
            if (!m_answered) {
                m_answered = true;
                emit answered(b == upload);
            }
        });
        // After a button click, finished fires as well; the flag keeps that second call from
        // emitting again.
        connect(prompt, &QMessageBox::finished, this, [this] {
            if (!m_answered) {
                m_answered = true;
                emit answered(false);
            }
        });
        m_prompt = prompt;
        prompt->show();
        prompt->raise();
        prompt->activateWindow();
        // True only promises a later answered signal; it says nothing about what the user chooses.
        return true;
    });
}
