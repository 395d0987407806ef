#pragma once

#include "dispatch.h"

#include <optional>

namespace velmora::automation {

// Reaches a host process over its local socket. Each createObject opens one connection; the objects
// it hands out keep that connection alive and release themselves on the host when dropped.
class SocketConnector : public Connector
{
public:
    // An empty runtime base means the default of runtimeDirectory().
    explicit SocketConnector(QString runtimeBase = {});

    // Error 429 when no host listens (the description names the ProgID); calls on its objects raise
    // Error 462 when the host goes away.
    DispatchPtr createObject(const QString& progId) override;
    // Each call waits at most callDeadline for its answer; see Connector.
    DispatchPtr createObject(const QString& progId, std::chrono::milliseconds callDeadline) override;

private:
    DispatchPtr connect(const QString& progId, std::optional<std::chrono::milliseconds> callDeadline);

    QString m_runtimeBase;
};

} // namespace velmora::automation
