#pragma once

#include <QString>
#include <QStringList>

namespace velmora::platform {

// Opens a web address in the person's browser, as the shell's "open" does for an address.
class UrlOpener
{
public:
    virtual ~UrlOpener() = default;
    // False when nothing could be started for it, or the handler said it could not open it; problem() then says
    // why, in one line.
    virtual bool open(const QString& address) = 0;
    virtual QString problem() const { return {}; }
};

// The desktop's handler for web addresses, xdg-open (which hands the address to the desktop's own), started with
// the address as its one argument and no shell in between. A handler that ends at once with a failure is reported
// with its last words; one still running after a few seconds is showing the page, and is left to run.
class DesktopUrlOpener : public UrlOpener
{
public:
    bool open(const QString& address) override;
    QString problem() const override { return m_problem; }

    // How long the handler has to say it failed.
    static constexpr int kVerdictMs = 4000;

private:
    QString m_problem;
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
