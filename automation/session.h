#pragma once

#include "dispatch.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>
#include <optional>

namespace velmora::automation {

// One connection as the host sees it, without the socket: the bytes received and not yet answered, the
// objects handed to the client, and the path from a received frame to the reply that goes back. The
// endpoint feeds it what the socket delivers and sends what it answers; the fuzz target drives the very
// same path without a socket.
//
// Whatever arrives, answer() either returns the reply or reports that the connection must close; no
// exception leaves it, and no reply it returns exceeds the frame limit.
class Session
{
public:
    using RootFactory = std::function<DispatchPtr()>;

    explicit Session(RootFactory rootFactory);

    // Received bytes; frames are taken from the front by nextFrame().
    QByteArray& input() { return m_input; }
    // The next complete frame's payload, taken out of the input. Empty when the input holds no complete
    // frame; `error` is set when the frame at the front is malformed (the connection must close).
    std::optional<QByteArray> nextFrame(QString& error);
    // The declared length of the frame at the front of the input that has not fully arrived; 0 when the
    // input does not hold the start of one.
    quint32 partialFrameLength() const;

    // Handles one payload and gives the framed reply to send (empty for a release). Returns false, with
    // `error` set, when the payload breaks the protocol and the connection must close.
    bool answer(const QByteArray& payload, QByteArray& reply, QString& error);

    // Set when the connection is gone; a call still running for it then answers no one.
    void close();
    bool isClosed() const { return m_closed; }
    qsizetype objectCount() const { return m_objects.size(); }

private:
    QByteArray invoke(const QByteArray& payload);

    RootFactory m_rootFactory;
    QByteArray m_input;
    QHash<quint32, DispatchPtr> m_objects;
    quint32 m_nextId = 1;
    bool m_closed = false;
};

} // namespace velmora::automation
