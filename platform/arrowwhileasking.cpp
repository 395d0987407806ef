/*
 * Pushes an arrow onto Qt's override cursor stack and pops it on destruction, so the earlier
 * cursor shows again.
 */
#include "arrowwhileasking.h"

#include <QCursor>
#include <QGuiApplication>

namespace velmora::platform {

ArrowWhileAsking::ArrowWhileAsking()
    : m_lifted(QGuiApplication::overrideCursor() != nullptr)
{
    if (m_lifted)
        QGuiApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
}

ArrowWhileAsking::~ArrowWhileAsking()
{
    // Popping without a push of our own would remove an override set meanwhile by other code.
    if (m_lifted)
        QGuiApplication::restoreOverrideCursor();
}

} // namespace velmora::platform
