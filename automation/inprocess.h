#pragma once

#include "dispatch.h"

#include <functional>

namespace velmora::automation {

// Hands out the host's own objects without a socket, for fast tests of the tools. It can act as if
// the host were not running, and fail a number of creations before it succeeds (to test Retry).
class InProcessConnector : public Connector
{
public:
    using RootFactory = std::function<DispatchPtr()>;

    explicit InProcessConnector(RootFactory rootFactory);

    DispatchPtr createObject(const QString& progId) override;

    void setRunning(bool running) { m_running = running; }
    // The next `count` creations fail with 429, as when the host is not running.
    void failNextCreations(int count) { m_failuresLeft = count; }
    int creations() const { return m_creations; }

private:
    RootFactory m_rootFactory;
    bool m_running = true;
    int m_failuresLeft = 0;
    int m_creations = 0;
};

} // namespace velmora::automation
