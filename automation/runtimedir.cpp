/*
 * Settles which folder holds the local sockets and tells whether a connected peer runs as the same
 * user. runtimeDirectory takes the first base that is not empty, creates it if needed and puts a
 * private folder inside it through ensurePrivateFolder; socketPathFor then names a socket in the
 * folder it is given. Folder trouble is thrown as Error, while the peer check just answers false.
 */
#include "runtimedir.h"

#include "error.h"

#include <QDir>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::automation {

namespace {

void ensurePrivateFolder(const QString& path)
{
    // An existing folder passes mkdir here and is judged by the checks below. mkdir makes one
    // level, so the parent must exist already.
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        throw Error(err::PathNotFound,
            QStringLiteral("Cannot create the runtime folder %1: %2")
                .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    struct stat st
    {
    };
    // lstat does not follow links, so a symbolic link is refused even when it points to a folder.
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw Error(err::PathNotFound, QStringLiteral("The runtime folder %1 is not a folder").arg(path));
    if (st.st_uid != ::getuid())
        throw Error(err::PermissionDenied, QStringLiteral("The runtime folder %1 belongs to another user").arg(path));
    // Mode 0755 leaves 0055 under the mask, so the folder is tightened to 0700; the error comes
    // only when that chmod fails.
    if ((st.st_mode & 0077) != 0 && ::chmod(native.constData(), 0700) != 0)
        throw Error(err::PermissionDenied, QStringLiteral("The runtime folder %1 is open to other users").arg(path));
}

} // namespace

QString runtimeDirectory(const QString& overrideBase)
{
    QString base = overrideBase;
    if (base.isEmpty())
        base = qEnvironmentVariable("VELMORA_RUNTIME_DIR");
    if (base.isEmpty())
        base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (base.isEmpty()) {
        base = QStringLiteral("/tmp/velmora-%1").arg(::getuid());
        ensurePrivateFolder(base);
    }
    if (!QDir(base).exists() && !QDir().mkpath(base))
        throw Error(err::PathNotFound, QStringLiteral("Cannot create the runtime folder %1").arg(base));
    const QString dir = QDir(base).absoluteFilePath(QStringLiteral("velmora"));
    ensurePrivateFolder(dir);
    return dir;
}

QString socketPathFor(const QString& runtimeDir, const QString& progId)
{
    return QDir(runtimeDir).absoluteFilePath(progId);
}

bool peerIsSameUser(qintptr socketDescriptor)
{
    struct ucred cred
    {
    };
    socklen_t len = sizeof(cred);
    // A peer whose credentials cannot be read counts as another user.
    if (::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    return cred.uid == ::getuid();
}

} // namespace velmora::automation
