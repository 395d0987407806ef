#include "qtclipboard.h"

#include "automation/error.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace velmora::platform {

namespace {

QClipboard& systemClipboard()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        throw automation::Error(CannotOpenClipboard,
            QStringLiteral("Can't open Clipboard: the program runs without a graphical application"));
    return *QGuiApplication::clipboard();
}

} // namespace

QImage QtClipboard::bitmap() const
{
    QClipboard& clipboard = systemClipboard();
    const QMimeData* data = clipboard.mimeData();
    if (!data || !data->hasImage())
        return {};
    return clipboard.image();
}

void QtClipboard::setBitmap(const QImage& picture)
{
    systemClipboard().setImage(picture);
}

void QtClipboard::clear()
{
    systemClipboard().clear();
}

} // namespace velmora::platform
