#pragma once

// Programs that write into a file while a test moves it, and the immutable flag, for the move tests.

#include <QFile>
#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace velmora::testing {

// SIGKILL to a process this test started, by its id, while it still runs. A finished QProcess has the id 0, and a
// kill of 0 would reach the whole process group: the test runner and everything it started.
inline void killStarted(QProcess& process)
{
    const qint64 pid = process.processId();
    if (pid > 0 && process.state() != QProcess::NotRunning)
        ::kill(pid_t(pid), SIGKILL);
}

// A program of its own (a shell) that writes into a file: started with a shell script that gets the file as $0, it
// prints "ready" once it has done what it does first, and each line it is sent on its input makes it go on.
class Writer
{
public:
    Writer(const QString& nativePath, const QString& script)
    {
        m_process.start(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), script, nativePath });
        EXPECT_TRUE(m_process.waitForStarted(30000));
        EXPECT_TRUE(waitFor("ready")) << "the writer did not start";
    }
    ~Writer() { stop(); }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Sends a line and waits until the writer answers with the mark.
    bool poke(const QByteArray& mark)
    {
        m_process.write("go\n");
        return waitFor(mark);
    }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(30000)) {
            killStarted(m_process);
            m_process.waitForFinished(30000);
        }
    }

private:
    bool waitFor(const QByteArray& mark)
    {
        while (!m_out.contains(mark + '\n')) {
            if (m_process.state() != QProcess::Running && m_process.bytesAvailable() == 0)
                return false;
            if (!m_process.waitForReadyRead(30000) && m_process.bytesAvailable() == 0)
                return false;
            m_out += m_process.readAllStandardOutput();
        }
        m_out.clear();
        return true;
    }

    QProcess m_process;
    QByteArray m_out;
};

// Holds the file open for writing until its input ends, appending a line each time it is poked.
inline const QString kHoldsOpen
    = QStringLiteral("exec 3>>\"$0\"; echo ready; while read x; do echo line >&3; echo wrote; done");
// Opens the file, appends and closes it again each time it is poked; holds nothing open in between.
inline const QString kAppends
    = QStringLiteral("echo ready; while read x; do printf ' and more' >>\"$0\"; echo wrote; done");

// Sets or clears the immutable flag, which even root cannot remove a file past. False where the file system has
// no such flag.
inline bool setImmutable(const QString& nativePath, bool on)
{
    const int fd = ::open(QFile::encodeName(nativePath).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

} // namespace velmora::testing
