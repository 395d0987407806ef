/*
 * Setting or clearing swaps the stored image and schedules a repaint, which draws from that image
 * alone.
 */
#include "picturebox.h"

#include <QPainter>

namespace satellite {

PictureBox::PictureBox(QWidget* parent)
    : QWidget(parent)
{
    // Erases the previous picture on repaint, since paintEvent draws nothing for a null image.
    setAutoFillBackground(true);
}

void PictureBox::setPicture(const QImage& picture)
{
    m_picture = picture;
    update();
}

void PictureBox::clearPicture()
{
    m_picture = QImage();
    update();
}

void PictureBox::paintEvent(QPaintEvent*)
{
    if (m_picture.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), m_picture);
}

} // namespace satellite
