#pragma once

#include <QMessageBox>
#include <optional>

class QWidget;

// Shows a modal message box owned by `owner` and gives the button pressed, or nothing when
// the owner was destroyed while the box was open: a page that goes away takes its control
// with it, and the box must neither outlive it nor be freed twice.
std::optional<QMessageBox::StandardButton> AskModal(QWidget* owner, QMessageBox::Icon icon,
                                                    const QString& title, const QString& text,
                                                    QMessageBox::StandardButtons buttons,
                                                    const QString& objectName);
