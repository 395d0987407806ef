#pragma once

#include <QString>

namespace velmora::automation {

inline const QString kApplicationProgId = QStringLiteral("Velmora.Application");

// The folder our sockets live in: <base>/velmora, base being $VELMORA_RUNTIME_DIR, else $XDG_RUNTIME_DIR,
// else /tmp/velmora-<uid>. `override` replaces the base. Created mode 0700; a folder that another user
// owns, or that others may enter, is refused with Error 70, since a socket there could be anyone's.
QString runtimeDirectory(const QString& overrideBase = {});

QString socketPathFor(const QString& runtimeDir, const QString& progId);

// True when the peer of a connected local socket runs as this process's user.
bool peerIsSameUser(qintptr socketDescriptor);

} // namespace velmora::automation
