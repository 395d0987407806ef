/*
 * Gives programs that cannot list accounts an Accounts object whose enumeration fails with a
 * status, so callers need no special case.
 */
#include "accounts.h"

namespace velmora::platform {

namespace {

// The classic "the service has not been started".
constexpr quint32 kNotStarted = 2184;

} // namespace

Accounts& noAccounts()
{
    class None : public Accounts
    {
    public:
        quint32 userEnum(const QString&, quint32, quint32, AccountBuffer& buffer, quint32, quint32& entriesRead,
            quint32& totalEntries, quint32&) override
        {
            // Cleared so that a caller looking past the status finds no entries; the resume handle
            // stays as it was.
            buffer = nullptr;
            entriesRead = 0;
            totalEntries = 0;
            return kNotStarted;
        }
        QString accountName(AccountBuffer, quint32) const override { return QString(); }
        quint32 bufferFree(AccountBuffer) override { return kNerrSuccess; }
        QString statusText(quint32) const override
        {
            return QStringLiteral("This program has no way to list user accounts");
        }
    };
    // Stateless, so all callers can share one.
    static None none;
    return none;
}

} // namespace velmora::platform
