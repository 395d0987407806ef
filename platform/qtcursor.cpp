/*
 * Pairs each push on Qt's override cursor stack with one pop, since an extra pop would remove
 * another owner's cursor.
 */
#include "qtcursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace velmora::platform {

QtCursor::~QtCursor()
{
    setBusy(false);
}

void QtCursor::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    if (busy)
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    else
        QGuiApplication::restoreOverrideCursor();
}

} // namespace velmora::platform
