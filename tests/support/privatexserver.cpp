/*
 * Runs an Xvfb process and ends it again. start() spawns it with a pipe's write end as descriptor
 * 3, waits on the read end for the display number and builds the display name from it. Both
 * methods share m_pid: the spawn sets it, and stop() signals and reaps that process, then resets
 * it to -1, so a second stop() does nothing.
 */
#include "privatexserver.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace velmora::testing {

namespace {

constexpr int kStartTimeoutMs = 20000;
constexpr int kStopTimeoutMs = 10000;

} // namespace

bool PrivateXServer::start(QString& error)
{
    int ready[2];
    // Close-on-exec keeps the original pipe ends out of the server; the copy made on descriptor 3
    // stays open there.
    if (::pipe2(ready, O_CLOEXEC) != 0) {
        error = QStringLiteral("cannot make a pipe: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // The server writes its display number on descriptor 3 once it accepts clients.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    char program[] = "Xvfb";
    char displayFd[] = "-displayfd";
    char three[] = "3";
    char screen[] = "-screen";
    char zero[] = "0";
    char geometry[] = "1280x1024x24";
    char noTcp[] = "-nolisten";
    char tcp[] = "tcp";
    char* argv[] = { program, displayFd, three, screen, zero, geometry, noTcp, tcp, nullptr };
    const int spawned = ::posix_spawnp(&m_pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ready[1]);
    if (spawned != 0) {
        ::close(ready[0]);
        m_pid = -1;
        error = QStringLiteral("cannot start Xvfb (scripts/setup.sh installs it): %1")
                    .arg(QString::fromLocal8Bit(std::strerror(spawned)));
        return false;
    }
    QByteArray number;
    for (;;) {
        pollfd waiting { ready[0], POLLIN, 0 };
        if (::poll(&waiting, 1, kStartTimeoutMs) <= 0)
            break;
        char chunk[32];
        const ssize_t n = ::read(ready[0], chunk, sizeof(chunk));
        // Zero means the server ended without a full line; it shows at once because this process
        // has closed its own write end.
        if (n <= 0)
            break;
        number.append(chunk, n);
        if (number.contains('\n'))
            break;
    }
    ::close(ready[0]);
    number = number.trimmed();
    if (number.isEmpty()) {
        stop();
        error = QStringLiteral("Xvfb did not report a display within %1 s").arg(kStartTimeoutMs / 1000);
        return false;
    }
    // "99\n" from the pipe is trimmed to "99" and becomes ":99".
    m_display = ':' + number;
    return true;
}

void PrivateXServer::stop()
{
    // kill() with 0 or -1 would signal a whole group of processes, not one server.
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    // A server that does not end at SIGTERM within the time is ended for good: a test never hangs in its teardown.
    int status = 0;
    for (int waited = 0;; waited += 10) {
        const pid_t ended = ::waitpid(m_pid, &status, WNOHANG);
        if (ended == m_pid || (ended < 0 && errno != EINTR))
            break;
        // Steps of 10 ms meet 10000 exactly, after 1000 sleeps; the limit must stay a multiple of
        // 10.
        if (waited == kStopTimeoutMs) {
            ::kill(m_pid, SIGKILL);
            while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) { }
            break;
        }
        ::usleep(10'000);
    }
    m_pid = -1;
}

} // namespace velmora::testing
