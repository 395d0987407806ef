#pragma once

// A second file system for the move tests: a tmpfs mounted over a folder for the life of the object (and, with a
// small size, a disk that fills up). Mounting needs root and a kernel that lets this process mount; where it may
// not, the folder becomes a link into /dev/shm when that lies on another file system, and a full disk cannot be
// had. unavailable() then says why, for GTEST_SKIP.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::testing {

class SecondDisk
{
public:
    enum class Need { OtherFileSystem, SizeLimit };

    // folder must exist (it may hold nothing yet); size as tmpfs reads it ("1m", "64m").
    SecondDisk(const QString& folder, const QByteArray& size, Need need = Need::OtherFileSystem)
        : m_folder(folder)
    {
        const QByteArray path = QFile::encodeName(folder);
        const QByteArray options = "size=" + size + ",mode=0755";
        if (::mount("velmora-test", path.constData(), "tmpfs", 0, options.constData()) == 0) {
            m_mounted = true;
            return;
        }
        const QString mountError = QString::fromLocal8Bit(::strerror(errno));
        if (need == Need::SizeLimit) {
            m_unavailable = QStringLiteral("a small tmpfs cannot be mounted here (%1)").arg(mountError);
            return;
        }
        struct stat here;
        struct stat shm;
        if (::stat(path.constData(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev) {
            m_unavailable = QStringLiteral("no second file system: a tmpfs cannot be mounted (%1) and /dev/shm is "
                                           "missing or on the same file system")
                                .arg(mountError);
            return;
        }
        QByteArray shmDir = "/dev/shm/velmora-test-XXXXXX";
        if (!::mkdtemp(shmDir.data()) || ::rmdir(path.constData()) != 0
            || ::symlink(shmDir.constData(), path.constData()) != 0) {
            m_unavailable = QStringLiteral("no second file system: cannot link %1 into /dev/shm").arg(folder);
            return;
        }
        m_shmDir = QFile::decodeName(shmDir);
    }

    ~SecondDisk()
    {
        const QByteArray path = QFile::encodeName(m_folder);
        if (m_mounted) {
            ::umount2(path.constData(), MNT_DETACH);
        } else if (!m_shmDir.isEmpty()) {
            QDir(m_shmDir).removeRecursively();
            ::unlink(path.constData());
            ::mkdir(path.constData(), 0700);
        }
    }
    SecondDisk(const SecondDisk&) = delete;
    SecondDisk& operator=(const SecondDisk&) = delete;

    // Empty when the folder is on a file system of its own now.
    const QString& unavailable() const { return m_unavailable; }
    bool mounted() const { return m_mounted; }

private:
    QString m_folder;
    QString m_shmDir;
    QString m_unavailable;
    bool m_mounted = false;
};

} // namespace velmora::testing
