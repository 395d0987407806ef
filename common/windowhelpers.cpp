/*
 * Gives tool windows a common border, position and reading of check boxes.
 */
#include "windowhelpers.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>

namespace velmora::common {

void setFixedDialogBorder(QWidget* window)
{
    window->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
        | Qt::MSWindowsFixedSizeDialogHint);
    if (QLayout* layout = window->layout())
        layout->setSizeConstraint(QLayout::SetFixedSize);
    window->adjustSize();
}

void centreOnScreen(QWidget* window)
{
    const QScreen* screen = window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The frame rectangle includes title bar and borders where they are known, and move() places
    // that same outer corner.
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

bool ticked(const QAbstractButton* box)
{
    // QCheckBox reports isChecked() as true for a partly checked box too, so its three-way state
    // is compared instead.
    if (const auto* check = qobject_cast<const QCheckBox*>(box))
        return check->checkState() == Qt::Checked;
    return box->isChecked();
}

} // namespace velmora::common
