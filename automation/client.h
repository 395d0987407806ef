#pragma once

#include "dispatch.h"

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

private:
    QString m_runtimeBase;
};

} // namespace velmora::automation
