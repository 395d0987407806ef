#pragma once

// The calling thread as an ordinary user sees file permissions, for the life of the object: root keeps its
// identity but sets aside the capabilities that let it read, write and search past permissions, so that a
// folder without read permission cannot be read. Capabilities belong to each thread, so the rest of the test
// program (a helper thread, a child process) is untouched. Where the thread cannot set them aside, available()
// is false and reason() says why.

#include <QString>

#include <cerrno>
#include <cstring>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace velmora::testing {

class OrdinaryUser
{
public:
    OrdinaryUser()
    {
        m_header.version = _LINUX_CAPABILITY_VERSION_3;
        m_header.pid = 0;
        if (::syscall(SYS_capget, &m_header, m_saved) != 0) {
            m_reason
                = QStringLiteral("the capabilities cannot be read (%1)").arg(QString::fromLocal8Bit(::strerror(errno)));
            return;
        }
        __user_cap_data_struct lowered[2] = { m_saved[0], m_saved[1] };
        for (const int cap : { CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER })
            lowered[cap / 32].effective &= ~(1u << (cap % 32));
        if (::syscall(SYS_capset, &m_header, lowered) != 0) {
            m_reason = QStringLiteral("the capabilities cannot be set aside (%1)")
                           .arg(QString::fromLocal8Bit(::strerror(errno)));
            return;
        }
        m_lowered = true;
    }
    ~OrdinaryUser()
    {
        if (m_lowered)
            ::syscall(SYS_capset, &m_header, m_saved);
    }
    OrdinaryUser(const OrdinaryUser&) = delete;
    OrdinaryUser& operator=(const OrdinaryUser&) = delete;

    bool available() const { return m_lowered; }
    const QString& reason() const { return m_reason; }

private:
    __user_cap_header_struct m_header {};
    __user_cap_data_struct m_saved[2] {};
    QString m_reason;
    bool m_lowered = false;
};

} // namespace velmora::testing
