#pragma once

#include "dispatch.h"

#include <chrono>
#include <optional>

namespace velmora::automation {

// Before it blocks, a call looks at its socket without blocking for up to this long, giving its CPU away
// between looks: a quick answer is then taken without the two wake-ups of a blocking read (the caller's
// and, when both share a CPU, the host's). The host's own work for a simple get is around 10 us, for a
// change saved at once (one SQLite commit) around 30 us, so that such a change is answered 35 to 50 us
// after it was sent. A bound below that would miss every change and make the next calls block too, each
// paying the wake-ups (tens of microseconds when the two programs run on CPUs of their own); an answer
// later than twice that is not a quick one, and waiting for it this way would cost more CPU than the
// wake-ups it saves. Adaptive: after a look that found nothing, the next kCallsBetweenLooks calls block at
// once, then one looks again, so a host that answers slowly costs at most one bound per that many calls.
// Declared here so that the transport bench's bare floor waits exactly as a call does.
inline constexpr auto kLookBeforeBlocking = std::chrono::microseconds(100);
inline constexpr int kCallsBetweenLooks = 16;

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
