#pragma once

#include <QImage>
#include <QWidget>

namespace satellite {

// A picture box that keeps its drawing: the picture is drawn from the top left corner at its own size, clipped
// by the box, and repainted from memory whenever the window needs it.
class PictureBox : public QWidget
{
    Q_OBJECT
public:
    explicit PictureBox(QWidget* parent = nullptr);

    void setPicture(const QImage& picture);
    // Removes the picture and clears the drawing area.
    void clearPicture();
    const QImage& picture() const { return m_picture; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_picture;
};

} // namespace satellite
