#include "qtclipboard.h"

#include "automation/error.h"

#include <QBuffer>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMimeData>

#include <xcb/xcb.h>

#include <QtGui/qguiapplication_platform.h>

#include <cstdlib>

namespace velmora::platform {

namespace {

QClipboard& systemClipboard()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        throw automation::Error(CannotOpenClipboard,
            QStringLiteral("Can't open Clipboard: the program runs without a graphical application"));
    return *QGuiApplication::clipboard();
}

// Qt's own connection to the X server, or nothing when the program does not draw on X.
xcb_connection_t* xConnection()
{
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app)
        return nullptr;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t clipboardAtom(xcb_connection_t* c)
{
    static xcb_atom_t atom = [c] {
        const char name[] = "CLIPBOARD";
        xcb_intern_atom_reply_t* reply
            = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return a;
    }();
    return atom;
}

// The window that holds the clipboard as the X server sees it now; 0 for nobody.
quint64 xOwner(xcb_connection_t* c)
{
    xcb_get_selection_owner_reply_t* reply
        = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboardAtom(c)), nullptr);
    const quint64 owner = reply ? reply->owner : 0;
    std::free(reply);
    return owner;
}

// Under X11 the owner refuses a request stamped earlier than the moment it took the clipboard, and this program's
// stamp moves on only as it handles the display's events. The display told us when another program took the
// clipboard; one round trip makes sure that notice has arrived, and handling it makes the request current. Input
// stays queued.
void catchUpWithTheDisplay()
{
    // The in-process clipboard of other platforms has no notices to wait for.
    if (!xConnection())
        return;
    QGuiApplication::sync();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

bool isPictureFormat(const QString& format)
{
    return format.startsWith(QLatin1String("image/")) || format == QLatin1String("application/x-qt-image");
}

// A read that takes this long and gives nothing is an owner that does not answer; the formats after it are not
// asked for, so that a hung program costs one wait, not one per format.
constexpr qint64 kGiveUpAfterMs = 1000;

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
    catchUpWithTheDisplay();
    const QMimeData* data = clipboard.mimeData();
    if (!data)
        return {};
    if (data->hasImage())
        return clipboard.image();
    // A picture this program gave back as the bytes it was copied in (restore()).
    for (const QString& format : data->formats())
        if (format.startsWith(QLatin1String("image/"))) {
            const QImage picture = QImage::fromData(data->data(format));
            if (!picture.isNull())
                return picture;
        }
    return {};
}

void QtClipboard::setBitmap(const QImage& picture)
{
    QClipboard& clipboard = systemClipboard();
    if (picture.isNull()) {
        clipboard.setImage(picture);
        noteOwnSet();
        return;
    }
    // Qt encodes a picture afresh for every program that asks for it; a tool that hands the same picture over
    // record after record has it encoded once, and the bytes are what the readers get.
    if (picture.cacheKey() != m_encodedKey) {
        m_encoded.clear();
        QBuffer buffer(&m_encoded);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        m_encodedKey = picture.cacheKey();
    }
    auto* data = new QMimeData;
    data->setImageData(picture);
    data->setData(QStringLiteral("image/png"), m_encoded);
    clipboard.setMimeData(data);
    noteOwnSet();
}

void QtClipboard::clear()
{
    systemClipboard().clear();
    m_ownsSomething = false;
    m_ownData = nullptr;
}

void QtClipboard::noteOwnSet()
{
    QClipboard& clipboard = systemClipboard();
    m_ownsSomething = true;
    m_ownData = clipboard.mimeData();
    // Qt holds the clipboard through one window of its own for the life of the program; the server names it.
    if (m_ownWindow == 0)
        if (xcb_connection_t* c = xConnection())
            if (clipboard.ownsClipboard())
                m_ownWindow = xOwner(c);
}

bool QtClipboard::ownsContents() const
{
    QClipboard& clipboard = systemClipboard();
    if (!m_ownsSomething)
        return false;
    if (xcb_connection_t* c = xConnection())
        return m_ownWindow != 0 && xOwner(c) == m_ownWindow;
    // In the process: what it holds is still the very data this program gave it.
    return m_ownData && clipboard.mimeData() == m_ownData.data();
}

quint64 QtClipboard::holder() const
{
    QClipboard& clipboard = systemClipboard();
    if (xcb_connection_t* c = xConnection())
        return xOwner(c);
    const QMimeData* data = clipboard.mimeData();
    return data && !data->formats().isEmpty() ? quint64(quintptr(data)) : 0;
}

ClipboardContents QtClipboard::contents() const
{
    QClipboard& clipboard = systemClipboard();
    catchUpWithTheDisplay();
    ClipboardContents kept;
    const QMimeData* data = clipboard.mimeData();
    if (!data)
        return kept;
    const QStringList formats = data->formats();
    // A picture is kept in one format, PNG where it is offered: every other one is the same picture again, and
    // a program that reads it converts.
    QString pictureFormat;
    if (formats.contains(QLatin1String("image/png")))
        pictureFormat = QStringLiteral("image/png");
    else
        for (const QString& format : formats)
            if (format.startsWith(QLatin1String("image/"))) {
                pictureFormat = format;
                break;
            }
    QElapsedTimer clock;
    for (const QString& format : formats) {
        if (isPictureFormat(format) && format != pictureFormat)
            continue;
        clock.start();
        const QByteArray bytes = data->data(format);
        if (bytes.isEmpty() && clock.elapsed() > kGiveUpAfterMs)
            break;
        kept.formats.append({ format, bytes });
    }
    // A picture this program's Qt holds as an image, not as bytes (a picture it put there itself).
    if (pictureFormat.isEmpty() && data->hasImage()) {
        const QImage image = qvariant_cast<QImage>(data->imageData());
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!image.isNull() && image.save(&buffer, "PNG"))
            kept.formats.append({ QStringLiteral("image/png"), png });
    }
    return kept;
}

void QtClipboard::restore(const ClipboardContents& contents)
{
    QClipboard& clipboard = systemClipboard();
    if (contents.isEmpty()) {
        clipboard.clear();
        m_ownsSomething = false;
        m_ownData = nullptr;
        return;
    }
    auto* data = new QMimeData;
    for (const auto& [format, bytes] : contents.formats)
        data->setData(format, bytes);
    clipboard.setMimeData(data);
    noteOwnSet();
}

} // namespace velmora::platform
