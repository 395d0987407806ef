#include "client.h"

#include "error.h"
#include "protocol.h"
#include "runtimedir.h"

#include <QFile>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace velmora::automation {

namespace {

class RemoteObject;

// One socket to the host and the calls made over it. Calls are strictly one at a time, as a
// synchronous automation call is, so the socket is driven directly: a blocking write of the request,
// a blocking read of the answer, and no event loop in between. That keeps a call near the cost of
// the bare exchange and leaves the tool's own event loop alone.
class Connection : public std::enable_shared_from_this<Connection>
{
public:
    Connection(QString progId, QString path) : m_progId(std::move(progId)), m_path(std::move(path)) {}

    ~Connection()
    {
        if (m_fd >= 0) {
            // Whatever is still pending goes out before the socket closes, though a disconnect releases it all too.
            sendPendingReleases();
            ::close(m_fd);
        }
    }

    // With a call deadline the connect does not wait either: a server too busy to take the connection
    // (its backlog full) is as unavailable as one that does not answer.
    void open(std::optional<std::chrono::milliseconds> callDeadline = std::nullopt)
    {
        m_callDeadline = callDeadline;
        const QByteArray native = QFile::encodeName(m_path);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        if (std::size_t(native.size()) >= sizeof(address.sun_path))
            throw Error(err::CannotCreateObject,
                        QStringLiteral("Velmora cannot be reached: its runtime folder path is too long.\n\n"
                                       "Details: %1 could not be created; the socket path %2 is too long.")
                            .arg(m_progId, m_path),
                        m_progId);
        std::memcpy(address.sun_path, native.constData(), std::size_t(native.size()));
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (m_callDeadline ? SOCK_NONBLOCK : 0), 0);
        if (m_fd < 0 || ::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
            const int code = errno;
            closeSocket();
            throw Error(err::CannotCreateObject,
                        QStringLiteral("Velmora is not running. Start Velmora, open a catalog and try again.\n\n"
                                       "Details: %1 could not be created; nothing listens at %2 (%3).")
                            .arg(m_progId, m_path, QString::fromLocal8Bit(std::strerror(code))),
                        m_progId);
        }
        // The calls themselves block, bounded by waiting for the answer first (awaitAnswer).
        if (m_callDeadline)
            ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) & ~O_NONBLOCK);
        if (!peerIsSameUser(m_fd)) {
            closeSocket();
            throw Error(err::CannotCreateObject,
                        QStringLiteral("The Velmora that is running belongs to another user; start your own and try "
                                       "again.\n\nDetails: %1 could not be created; the server at %2 runs as "
                                       "another user.")
                            .arg(m_progId, m_path),
                        m_progId);
        }
    }

    Variant invoke(quint32 objectId, const Member& member, InvokeKind kind, const VariantList& args);

    void release(quint32 objectId)
    {
        if (m_fd < 0)
            return;
        // Releases ride along with the next call, in the same write; a long run of them without a call
        // goes out on its own so the host's table stays small.
        m_pendingReleases += wire::frame(wire::encodeRelease({objectId}));
        if (++m_pendingCount >= kMaxPendingReleases)
            sendPendingReleases();
    }

    const QString& progId() const { return m_progId; }

private:
    void closeSocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    bool writeAll(const QByteArray& bytes)
    {
        const char* data = bytes.constData();
        std::size_t left = std::size_t(bytes.size());
        while (left > 0) {
            const ssize_t n = ::send(m_fd, data, left, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            data += n;
            left -= std::size_t(n);
        }
        return true;
    }

    // Appends what the host sent; false when it closed the connection.
    bool readSome()
    {
        char chunk[65536];
        for (;;) {
            const ssize_t n = ::read(m_fd, chunk, sizeof(chunk));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            m_buffer.append(chunk, qsizetype(n));
            return true;
        }
    }

    void sendPendingReleases()
    {
        if (m_pendingReleases.isEmpty() || m_fd < 0)
            return;
        if (!writeAll(m_pendingReleases))
            closeSocket();
        m_pendingReleases.clear();
        m_pendingCount = 0;
    }

    // Waits until the host sent something or the call's deadline passed; false when it passed. Without a
    // deadline there is nothing to wait for here: the read blocks.
    bool awaitAnswer(std::chrono::steady_clock::time_point deadline)
    {
        if (!m_callDeadline)
            return true;
        for (;;) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd p{m_fd, POLLIN, 0};
            const int n = ::poll(&p, 1, int(left.count()));
            if (n < 0 && errno == EINTR)
                continue;
            // Ready, hung up or failed: the read tells which.
            return n != 0;
        }
    }

    // The answer may still come, but nobody would take it: the connection ends, and the objects on it with it.
    [[noreturn]] void timedOut(const Member& member)
    {
        closeSocket();
        throw Error(err::ServerWentAway,
                    QStringLiteral("The remote server machine does not exist or is unavailable: %1 did not answer "
                                   "the call of %2 within %3 ms")
                        .arg(m_progId, member.display())
                        .arg(m_callDeadline->count()),
                    m_progId);
    }

    [[noreturn]] void wentAway(const Member& member)
    {
        closeSocket();
        throw Error(err::ServerWentAway,
                    QStringLiteral("The remote server machine does not exist or is unavailable: %1 went away "
                                   "during the call of %2")
                        .arg(m_progId, member.display()),
                    m_progId);
    }

    QString m_progId;
    QString m_path;
    int m_fd = -1;
    QByteArray m_buffer;
    QByteArray m_pendingReleases;
    int m_pendingCount = 0;
    static constexpr int kMaxPendingReleases = 64;
    quint32 m_nextCallId = 1;
    std::optional<std::chrono::milliseconds> m_callDeadline;
};

class RemoteObject : public Dispatch
{
public:
    RemoteObject(std::shared_ptr<Connection> connection, quint32 id, QString typeName)
        : m_connection(std::move(connection)), m_id(id), m_typeName(std::move(typeName))
    {
    }
    ~RemoteObject() override { m_connection->release(m_id); }

    Variant invoke(const Member& member, InvokeKind kind, const VariantList& args) override
    {
        return m_connection->invoke(m_id, member, kind, args);
    }
    QString typeName() const override { return m_typeName; }

    quint32 id() const { return m_id; }
    const Connection* connection() const { return m_connection.get(); }

private:
    std::shared_ptr<Connection> m_connection;
    quint32 m_id;
    QString m_typeName;
};

Variant Connection::invoke(quint32 objectId, const Member& member, InvokeKind kind, const VariantList& args)
{
    if (m_fd < 0)
        wentAway(member);
    wire::ObjectCodec codec;
    codec.toId = [this](const DispatchPtr& object, QString& typeName) -> quint32 {
        auto* remote = dynamic_cast<RemoteObject*>(object.get());
        if (!remote || remote->connection() != this)
            throw Error(err::TypeMismatch, QStringLiteral("Type mismatch: only objects of %1 can be passed to it")
                                               .arg(m_progId));
        typeName = remote->typeName();
        return remote->id();
    };
    auto self = shared_from_this();
    codec.fromId = [self](quint32 id, const QString& typeName) -> DispatchPtr {
        return std::make_shared<RemoteObject>(self, id, typeName);
    };

    const auto deadline = std::chrono::steady_clock::now() + m_callDeadline.value_or(std::chrono::milliseconds(0));
    const quint32 callId = m_nextCallId++;
    m_pendingReleases += wire::frame(wire::encodeInvoke({callId, objectId, member, kind, args}, codec));
    const bool sent = writeAll(m_pendingReleases);
    m_pendingReleases.clear();
    m_pendingCount = 0;
    if (!sent)
        wentAway(member);

    for (;;) {
        QList<QByteArray> frames;
        try {
            frames = wire::takeFrames(m_buffer);
        } catch (const wire::ProtocolError&) {
            wentAway(member);
        }
        for (const QByteArray& payload : frames) {
            try {
                switch (wire::peekType(payload)) {
                case wire::MessageType::Result: {
                    wire::ResultMessage r = wire::decodeResult(payload, codec);
                    if (r.callId == callId)
                        return r.value;
                    break;
                }
                case wire::MessageType::Fault: {
                    wire::FaultMessage f = wire::decodeFault(payload);
                    if (f.callId == callId)
                        throw Error(f.number, f.description, f.source);
                    break;
                }
                default: break;
                }
            } catch (const wire::ProtocolError&) {
                wentAway(member);
            }
        }
        if (!awaitAnswer(deadline))
            timedOut(member);
        if (!readSome())
            wentAway(member);
    }
}

} // namespace

SocketConnector::SocketConnector(QString runtimeBase) : m_runtimeBase(std::move(runtimeBase)) {}

DispatchPtr SocketConnector::createObject(const QString& progId)
{
    return connect(progId, std::nullopt);
}

DispatchPtr SocketConnector::createObject(const QString& progId, std::chrono::milliseconds callDeadline)
{
    return connect(progId, callDeadline);
}

DispatchPtr SocketConnector::connect(const QString& progId, std::optional<std::chrono::milliseconds> callDeadline)
{
    if (progId.compare(kApplicationProgId, Qt::CaseInsensitive) != 0)
        throw Error(err::CannotCreateObject,
                    QStringLiteral("No program is registered for %1.").arg(progId),
                    progId);
    QString dir;
    try {
        dir = runtimeDirectory(m_runtimeBase);
    } catch (const Error& e) {
        throw Error(err::CannotCreateObject,
                    QStringLiteral("Velmora cannot be reached: its runtime folder is unusable.\n\n"
                                   "Details: %1 could not be created; %2")
                        .arg(progId, e.description()), progId);
    }
    auto connection = std::make_shared<Connection>(kApplicationProgId, socketPathFor(dir, kApplicationProgId));
    connection->open(callDeadline);
    return std::make_shared<RemoteObject>(connection, wire::kRootObjectId, QStringLiteral("Application"));
}

} // namespace velmora::automation
