#include "uploader/ModalMessage.h"

#include <QPointer>
#include <QScopeGuard>

std::optional<QMessageBox::StandardButton> AskModal(QWidget* owner, QMessageBox::Icon icon,
                                                    const QString& title, const QString& text,
                                                    QMessageBox::StandardButtons buttons,
                                                    const QString& objectName) {
    const QPointer<QWidget> ownerAlive(owner);
    // On the heap under a guard: an owner destroyed inside the box's event loop deletes it
    // as its child, which a box on the stack would not survive.
    const QPointer<QMessageBox> box = new QMessageBox(icon, title, text, buttons, owner);
    const auto cleanup = qScopeGuard([&box] { delete box.data(); });
    box->setObjectName(objectName);
    const int answer = box->exec();
    if (!ownerAlive)
        return std::nullopt;
    return QMessageBox::StandardButton(answer);
}
