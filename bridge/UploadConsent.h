#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>

class QMessageBox;

// Asks the user, in a window of the desktop, whether local files a page named may go to a
// server: one question per upload run, listing the files and the server's host, with
// "Upload" and "Skip" (the default). The window lives on the GUI thread; the answer comes
// back on this object's thread.
class UploadConsent : public QObject {
    Q_OBJECT

public:
    explicit UploadConsent(QObject* parent = nullptr);
    ~UploadConsent() override;

    // Shows the question. False when there is no display to ask on (the files are then
    // refused, and `answered` never comes).
    bool ask(const QStringList& files, const QString& host, const QString& lang);

    // The window's title in `lang`, so that tools (and tests) can find it.
    static QString TitleFor(const QString& lang);

signals:
    void answered(bool upload);

private:
    QPointer<QMessageBox> m_prompt;
    bool m_answered = false;
};

// Released from inside its own answer: deleted by the event loop.
struct UploadConsentRelease {
    void operator()(UploadConsent* consent) const {
        if (consent)
            consent->deleteLater();
    }
};
using UploadConsentPtr = std::unique_ptr<UploadConsent, UploadConsentRelease>;
