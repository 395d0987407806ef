#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <optional>
#include <sys/mount.h>

namespace velmora::testing {

// A small file system of its own (tmpfs), for what one file system cannot show: moves across two of them and a
// disk that fills up. Mounting needs the right to mount (root with CAP_SYS_ADMIN); without it available() is false
// and reason() says why, so a test can skip with that message.
//
//     TmpfsMount small(64 * 1024);
//     if (!small.available())
//         GTEST_SKIP() << small.reason();
class TmpfsMount
{
public:
    explicit TmpfsMount(qint64 bytes)
    {
        m_dir.emplace();
        if (!m_dir->isValid()) {
            m_reason = QStringLiteral("no temporary folder for the mount point");
            return;
        }
        mount(QDir(m_dir->path()).canonicalPath(), bytes);
    }
    // On a folder of the caller's (an empty one, such as a test drive's), until this object goes.
    TmpfsMount(qint64 bytes, const QString& folder) { mount(QDir(folder).canonicalPath(), bytes); }
    ~TmpfsMount()
    {
        if (m_mounted && ::umount2(QFile::encodeName(m_path).constData(), 0) != 0)
            ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
    }
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    bool available() const { return m_mounted; }
    const QString& reason() const { return m_reason; }
    const QString& path() const { return m_path; }

private:
    void mount(const QString& path, qint64 bytes)
    {
        m_path = path;
        const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
        if (::mount("velmora-test", QFile::encodeName(m_path).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                options.constData())
            != 0) {
            m_reason = QStringLiteral("cannot mount a tmpfs on %1 (%2); run the test as root to cover it")
                           .arg(m_path, QString::fromLocal8Bit(::strerror(errno)));
            return;
        }
        m_mounted = true;
    }

    std::optional<QTemporaryDir> m_dir; // the mount point, when the caller gives none
    QString m_path;
    QString m_reason;
    bool m_mounted = false;
};

} // namespace velmora::testing
