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

QtClipboard::QtClipboard()
{
    // Qt watches the display's clipboard from its first use on; started now, it has seen who owns the clipboard
    // by the time the program first reads it.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QGuiApplication::clipboard();
}

QImage QtClipboard::bitmap() const
{
    QClipboard& clipboard = systemClipboard();
    // Under X11 the owner refuses a request stamped earlier than the moment it took the clipboard, and this
    // program's stamp moves on only as it handles the display's events. The display told us when another program
    // (the host, a moment ago) took the clipboard; one round trip makes sure that notice has arrived, and
    // handling it makes the request current. Input stays queued.
    QGuiApplication::sync();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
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
