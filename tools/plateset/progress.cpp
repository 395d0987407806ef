#include "progress.h"

#include "common/errorstyle.h"
#include "common/windowhelpers.h"

#include <QCoreApplication>
#include <QPainter>
#include <QTextOption>
#include <QVBoxLayout>

namespace plateset {

using namespace velmora;

namespace {

// A file name has no spaces to break at: it wraps anywhere rather than running out of the window.
class WrappingLabel : public QLabel
{
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QTextOption option(Qt::AlignCenter);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        painter.drawText(QRectF(contentsRect()), text(), option);
    }
};

} // namespace

Progress::Progress(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint)
{
    common::named(this, QStringLiteral("Progress"));
    setWindowTitle(common::kMessageTitle);
    Label = common::named(new WrappingLabel(this), QStringLiteral("Label"));
    Label->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(Label);
    // Room for a long file name on three lines; the window keeps its size, so it never jumps while it runs.
    const int line = fontMetrics().lineSpacing();
    setFixedSize(fontMetrics().averageCharWidth() * 60 + 24, line * 3 + 24);
    common::centreOnScreen(this);
}

void Progress::showWithoutBlocking()
{
    if (isVisible())
        return;
    show();
    // Let the window system map it and draw it once; no input is taken.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void Progress::setText(const QString& text)
{
    Label->setText(text);
    repaint();
}

} // namespace plateset
