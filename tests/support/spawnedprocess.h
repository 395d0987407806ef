#pragma once

// A child program whose standard output the test reads line by line, started with posix_spawn.
//
// For tests that run under ThreadSanitizer and start a child before their own threads work: Qt's QProcess starts
// children with vfork semantics, and the child's calls into the sanitizer's wrappers (close, signal, execve) run in
// the parent's memory and leave its record of the main thread behind, so that later locks of the parent go unseen
// and a race is reported where there is none. glibc's posix_spawn runs no wrapped call in the child.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace velmora::testing {

class SpawnedProcess
{
public:
    // Standard error stays the test's own, so what the child says on failure shows in the test's output.
    SpawnedProcess(const QString& program, const QStringList& arguments)
    {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) {
            m_error = QStringLiteral("pipe: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        std::vector<QByteArray> encoded { QFile::encodeName(program) };
        for (const QString& a : arguments)
            encoded.push_back(QFile::encodeName(a));
        std::vector<char*> argv;
        for (QByteArray& a : encoded)
            argv.push_back(a.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        const int rc = ::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (rc != 0) {
            ::close(out[0]);
            m_pid = -1;
            m_error = QStringLiteral("%1: %2").arg(program, QString::fromLocal8Bit(std::strerror(rc)));
            return;
        }
        m_out = out[0];
    }
    ~SpawnedProcess()
    {
        if (m_pid > 0 && !m_status) {
            ::kill(m_pid, SIGKILL);
            waitForExit(QDeadlineTimer::Forever);
        }
        if (m_out >= 0)
            ::close(m_out);
    }
    SpawnedProcess(const SpawnedProcess&) = delete;
    SpawnedProcess& operator=(const SpawnedProcess&) = delete;

    bool started() const { return m_pid > 0; }
    const QString& error() const { return m_error; }

    // The next whole line without its line break; nothing when the child closed its output or the deadline passed.
    std::optional<QByteArray> readLine(QDeadlineTimer deadline)
    {
        for (;;) {
            const qsizetype end = m_pending.indexOf('\n');
            if (end >= 0) {
                QByteArray line = m_pending.left(end);
                m_pending.remove(0, end + 1);
                return line;
            }
            if (m_out < 0)
                return std::nullopt;
            pollfd p { m_out, POLLIN, 0 };
            const qint64 left = deadline.remainingTime();
            const int ready = ::poll(&p, 1, left < 0 ? -1 : int(std::min<qint64>(left, 60000)));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready == 0) {
                if (deadline.hasExpired())
                    return std::nullopt;
                continue;
            }
            char buffer[4096];
            const ssize_t n = ::read(m_out, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                ::close(m_out);
                m_out = -1;
                continue;
            }
            m_pending.append(buffer, n);
        }
    }

    void kill(int signal) { ::kill(m_pid, signal); }

    // The status waitpid gave, once the child has ended; nothing if it is still running at the deadline.
    std::optional<int> waitForExit(QDeadlineTimer deadline)
    {
        if (m_status || m_pid <= 0)
            return m_status;
        // A descriptor of the child becomes readable when it ends, so the wait is one poll bounded by the deadline.
        const int pidfd = int(::syscall(SYS_pidfd_open, m_pid, 0));
        if (pidfd >= 0) {
            pollfd p { pidfd, POLLIN, 0 };
            int ready;
            do {
                const qint64 left = deadline.remainingTime();
                ready = ::poll(&p, 1, left < 0 ? -1 : int(std::min<qint64>(left, 60000)));
            } while ((ready < 0 && errno == EINTR) || (ready == 0 && !deadline.hasExpired()));
            ::close(pidfd);
            if (ready <= 0)
                return std::nullopt;
        }
        int status = 0;
        pid_t r;
        do
            r = ::waitpid(m_pid, &status, 0);
        while (r < 0 && errno == EINTR);
        if (r == m_pid)
            m_status = status;
        return m_status;
    }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    QByteArray m_pending;
    QString m_error;
    std::optional<int> m_status;
};

} // namespace velmora::testing
