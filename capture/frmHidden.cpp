#include "capture/frmHidden.h"

#include <QPainter>

void PictureBox::setPicture(const QImage& picture) {
    if (picture.isNull()) {
        m_image = QImage();
        return;
    }
    QImage drawn(picture.size(), QImage::Format_RGB32);
    drawn.fill(Qt::white);
    QPainter painter(&drawn);
    painter.drawImage(0, 0, picture);
    painter.end();
    m_image = drawn;
}

frmHidden& frmHidden::instance() {
    // One per thread: pages on their own threads convert pictures at the same time.
    thread_local frmHidden form;
    return form;
}
