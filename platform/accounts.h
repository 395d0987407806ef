#pragma once

#include <QString>

namespace velmora::platform {

// Statuses and values of the user enumeration that callers test by number, with their classic values.
inline constexpr quint32 kNerrSuccess = 0;
inline constexpr quint32 kErrorMoreData = 234;
inline constexpr quint32 kErrorInvalidLevel = 124;
inline constexpr quint32 kFilterNormalAccount = 2;

// A buffer of entries handed out by userEnum; it stays valid until it is given to bufferFree.
using AccountBuffer = const void*;

// The user accounts of a server, in the shape of the classic network management enumeration: a caller asks
// for about prefMaxLen bytes of entries at a time and hands the resume handle back for the next call, while
// the status says 234 (more data). The real one asks a server through Samba's libnetapi and this computer
// through the system's user database; tests use platform::ScriptedAccounts.
class Accounts
{
public:
    virtual ~Accounts() = default;

    // Level 0 (names only) is the one level there is. `server` is a computer name, with or without the two
    // leading backslashes; empty, or the two backslashes alone, means this computer. On 0 or 234, `buffer`
    // holds `entriesRead` entries and must be freed; on any other status there is no buffer.
    virtual quint32 userEnum(const QString& server, quint32 level, quint32 filter, AccountBuffer& buffer,
        quint32 prefMaxLen, quint32& entriesRead, quint32& totalEntries, quint32& resumeHandle)
        = 0;
    // The account name of one entry of a buffer, whole, whatever its length or script.
    virtual QString accountName(AccountBuffer buffer, quint32 index) const = 0;
    virtual quint32 bufferFree(AccountBuffer buffer) = 0;
    // What a status means, in words, for a message to the person.
    virtual QString statusText(quint32 status) const = 0;
};

// Where a program has no way to reach accounts: every listing fails with a status that says so.
Accounts& noAccounts();

} // namespace velmora::platform
