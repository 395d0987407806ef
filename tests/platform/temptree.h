#pragma once

#include "platform/drivemap.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace velmora::testing {

// A small real tree in a temporary folder, mapped as the drive T: (and a share \\Srv\Art inside it), for tests
// that need the disk. The map file they would write for the real thing looks like:
//     T: /tmp/xyz
//     \\Srv\Art /tmp/xyz/share/Art
class TempTree
{
public:
    TempTree()
    {
        EXPECT_TRUE(m_dir.isValid());
        m_root = QDir(m_dir.path()).canonicalPath();
    }

    const QString& root() const { return m_root; }
    QString native(const QString& relative) const { return relative.isEmpty() ? m_root : m_root + u'/' + relative; }

    QString file(const QString& relative, const QByteArray& content = "x") const
    {
        const QString path = native(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        f.write(content);
        return path;
    }

    QString folder(const QString& relative) const
    {
        const QString path = native(relative);
        EXPECT_TRUE(QDir().mkpath(path)) << path.toStdString();
        return path;
    }

    void setReadOnly(const QString& relative) const
    {
        ASSERT_EQ(::chmod(QFile::encodeName(native(relative)).constData(), 0444), 0);
    }

    // Written directly, so that reading is tested apart from our own setter.
    bool setDosAttrib(const QString& relative, const QByteArray& value) const
    {
        return ::setxattr(QFile::encodeName(native(relative)).constData(), "user.DOSATTRIB", value.constData(),
                   static_cast<size_t>(value.size()), 0)
            == 0;
    }

    QByteArray dosAttrib(const QString& relative) const
    {
        char buffer[64] = {};
        const ssize_t n
            = ::getxattr(QFile::encodeName(native(relative)).constData(), "user.DOSATTRIB", buffer, sizeof buffer);
        return n < 0 ? QByteArray() : QByteArray(buffer, n);
    }

    // Whether this file system keeps user extended attributes at all.
    bool supportsUserXattrs() const
    {
        const QString probe = file(QStringLiteral(".xattr-probe"));
        const bool ok = ::setxattr(QFile::encodeName(probe).constData(), "user.velmora-probe", "1", 1, 0) == 0;
        QFile::remove(probe);
        return ok;
    }

    platform::DriveMap driveMap() const
    {
        platform::DriveMap map;
        map.addDrive(u'T', m_root);
        map.addShare(QStringLiteral("Srv"), QStringLiteral("Art"), native(QStringLiteral("share/Art")));
        return map;
    }

private:
    QTemporaryDir m_dir;
    QString m_root;
};

// Changes the process's current folder for one scope.
class CurrentFolder
{
public:
    explicit CurrentFolder(const QString& path)
        : m_saved(QDir::currentPath())
    {
        EXPECT_TRUE(QDir::setCurrent(path));
    }
    ~CurrentFolder() { QDir::setCurrent(m_saved); }
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;

private:
    QString m_saved;
};

} // namespace velmora::testing
