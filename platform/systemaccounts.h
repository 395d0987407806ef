#pragma once

#include "accounts.h"

#include <QTemporaryDir>

#include <memory>
#include <mutex>
#include <set>

struct libnetapi_ctx;

namespace velmora::platform {

// The real accounts service. A named server is asked through Samba's libnetapi, whose NetUserEnum has the
// classic shape and gives UTF-8 names; this computer is read from the system's user database (NSS), its
// normal users being those whose user id lies in the range that /etc/login.defs gives (UID_MIN to UID_MAX).
//
// libnetapi reads an smb.conf when it starts; it gets a private one, written into a temporary folder, so that
// the machine's Samba set-up (or its absence) does not decide what the tools do, and its caches go there too.
// Credentials come from the environment: VELMORA_SMB_USER and VELMORA_SMB_PASSWORD, and VELMORA_SMB_DOMAIN
// for the workgroup or domain. They are handed to the library and neither shown nor written anywhere.
class SystemAccounts : public Accounts
{
public:
    SystemAccounts();
    ~SystemAccounts() override;
    SystemAccounts(const SystemAccounts&) = delete;
    SystemAccounts& operator=(const SystemAccounts&) = delete;

    quint32 userEnum(const QString& server, quint32 level, quint32 filter, AccountBuffer& buffer, quint32 prefMaxLen,
        quint32& entriesRead, quint32& totalEntries, quint32& resumeHandle) override;
    QString accountName(AccountBuffer buffer, quint32 index) const override;
    quint32 bufferFree(AccountBuffer buffer) override;
    QString statusText(quint32 status) const override;

    // How long a server may take to answer one listing call. Samba's client waits far longer for a server that
    // accepts the connection and then says nothing; the caller waits this long, its window repainting meanwhile,
    // and then hears kErrorTimeout.
    static constexpr int kServerDeadlineMs = 10000;
    static constexpr quint32 kErrorTimeout = 1460;

    // The range of user ids that counts as normal users on this computer, from /etc/login.defs (1000 to 60000
    // where it says nothing).
    struct UidRange
    {
        quint32 first = 1000;
        quint32 last = 60000;
    };
    static UidRange normalUidRange(const QString& loginDefs = QStringLiteral("/etc/login.defs"));

    // One call to a server, shared between the caller and the thread that makes it.
    struct ServerCall;

private:
    struct LocalBuffer;

    quint32 localUserEnum(quint32 filter, AccountBuffer& buffer, quint32 prefMaxLen, quint32& entriesRead,
        quint32& totalEntries, quint32& resumeHandle);
    // Starts libnetapi on first use; the status of the start.
    quint32 startNetApi();

    // Made at the first call to a server, so that a program that never asks one leaves no folder behind.
    std::unique_ptr<QTemporaryDir> m_config;
    libnetapi_ctx* m_ctx = nullptr;
    quint32 m_startStatus = 0;
    bool m_started = false;
    std::set<const void*> m_localBuffers;
    // The call to a server that outlived its deadline, left to end by itself on its thread; the library is not
    // used (nor freed) until it has.
    std::shared_ptr<ServerCall> m_pending;
};

} // namespace velmora::platform
