#include "pathlabel.h"

#include <QPainter>
#include <QStyle>

namespace velmora::common {

PathLabel::PathLabel(QWidget* parent, int widthInCharacters)
    : QLabel(parent)
{
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setWordWrap(false);
    m_width = fontMetrics().averageCharWidth() * widthInCharacters + 2 * (frameWidth() + margin() + 4);
    // The layout may give the field the window's width, but its own wish never changes with the text.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(sizeHint().height());
}

QSize PathLabel::sizeHint() const
{
    return { m_width, fontMetrics().height() + 2 * (frameWidth() + margin()) + 6 };
}

QSize PathLabel::minimumSizeHint() const
{
    return { m_width / 2, sizeHint().height() };
}

void PathLabel::paintEvent(QPaintEvent* event)
{
    // The frame and background as a label draws them, then the text: whole when it fits, elided when not.
    QFrame::paintEvent(event);
    QPainter painter(this);
    const QRect area = contentsRect().adjusted(4 + margin(), 0, -(4 + margin()), 0);
    const QString whole = text();
    const QString shown = fontMetrics().elidedText(whole, Qt::ElideMiddle, area.width());
    const QString tip = shown == whole ? QString() : whole;
    if (toolTip() != tip)
        setToolTip(tip);
    style()->drawItemText(
        &painter, area, int(alignment() | Qt::AlignVCenter), palette(), isEnabled(), shown, foregroundRole());
}

} // namespace velmora::common
