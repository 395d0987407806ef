#pragma once

#include <QString>
#include <QStringList>

namespace velmora::platform {

// Opens a web address in the person's browser, as the shell's "open" does for an address.
class UrlOpener
{
public:
    virtual ~UrlOpener() = default;
    // False when nothing could be started for it; the tools do not report that.
    virtual bool open(const QString& address) = 0;
};

// The desktop's handler for web addresses (QDesktopServices: xdg-open or the desktop's own), started with the
// address as its one argument and no shell in between.
class DesktopUrlOpener : public UrlOpener
{
public:
    bool open(const QString& address) override;
};

// Where a program has no way to open addresses: opens nothing.
UrlOpener& noUrlOpener();

// For tests: keeps every address it was asked to open.
class RecordingUrlOpener : public UrlOpener
{
public:
    bool open(const QString& address) override
    {
        m_opened.append(address);
        return true;
    }
    const QStringList& opened() const { return m_opened; }

private:
    QStringList m_opened;
};

} // namespace velmora::platform
