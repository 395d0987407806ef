#include "urlopener.h"

#include <QDesktopServices>
#include <QProcess>
#include <QUrl>

namespace velmora::platform {

bool DesktopUrlOpener::open(const QString& address)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    if (QDesktopServices::openUrl(url))
        return true;
    // A program without a desktop session of its own (the offscreen platform, a bare X server) has no desktop
    // services; the desktop's handler is still there to ask, with the address as its one argument.
    return QProcess::startDetached(QStringLiteral("xdg-open"), { url.toString(QUrl::FullyEncoded) });
}

UrlOpener& noUrlOpener()
{
    class None : public UrlOpener
    {
    public:
        bool open(const QString&) override { return false; }
    };
    static None none;
    return none;
}

} // namespace velmora::platform
