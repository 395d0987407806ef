#include "client.h"

#include "error.h"
#include "protocol.h"
#include "runtimedir.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QFile>
#include <QScopeGuard>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace velmora::automation {

namespace {

class RemoteObject;

// How long a call waits on its answer before it lets the thread's pending events through: first about
// one clock tick (the socket's receive timeout is counted in ticks), then a millisecond at a time. Short
// enough that a hand-over of the clipboard to the host, which needs a few of these events, stays quick;
// long enough that an ordinary call, answered in tens of microseconds, never gets there.
constexpr int kFirstSliceMicroseconds = 1000;
constexpr int kLaterSliceMilliseconds = 1;

// What a waiting call lets through: window-system events such as clipboard requests and repaints, and
// posted events. Input, timers and socket notifiers wait for the tool's own event loop, so a click or a
// timer tick cannot start a second piece of the tool's work inside the call.
constexpr QEventLoop::ProcessEventsFlags kEventsDuringACall
    = QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers | QEventLoop::X11ExcludeTimers;

// One socket to the host and the calls made over it. A call is synchronous, as an automation call is,
// and the socket is driven directly: a blocking write of the request and a read of the answer that
// gives up after a short slice. Between slices the thread's pending events are delivered, as a
// single-threaded caller's message loop keeps running during an outgoing call: a tool that put a
// picture on the clipboard must hand it over while the host's PasteThumbnail asks for it.
//
// An event delivered there may make a call of its own on this connection. Answers are therefore kept
// by call id: the nested call waits for its own, and an answer to a call further out that arrives in
// the meantime is kept until that call looks for it.
class Connection : public std::enable_shared_from_this<Connection>
{
public:
    Connection(QString progId, QString path)
        : m_progId(std::move(progId))
        , m_path(std::move(path))
    {
    }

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
        // The calls themselves block, a slice at a time; the waiting loop checks the deadline between slices.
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
        const timeval slice { 0, kFirstSliceMicroseconds };
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &slice, sizeof(slice));
    }

    Variant invoke(quint32 objectId, const Member& member, InvokeKind kind, const VariantList& args);

    void release(quint32 objectId)
    {
        if (m_fd < 0)
            return;
        // Releases ride along with the next call, in the same write; a long run of them without a call
        // goes out on its own so the host's table stays small.
        wire::appendReleaseFrame(m_pendingReleases, { objectId });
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

    enum class ReadOutcome { Data, Slice, Closed };

    // The first look of a call: a non-blocking read now and then, the CPU given away in between, for up to
    // kLookBeforeBlocking while recent answers came that soon. Slice when nothing came in time.
    ReadOutcome lookBeforeBlocking()
    {
        if (m_callsUntilLook > 0) {
            --m_callsUntilLook;
            return ReadOutcome::Slice;
        }
        const auto until = std::chrono::steady_clock::now() + kLookBeforeBlocking;
        do {
            const ssize_t n = ::recv(m_fd, m_chunk.data(), m_chunk.size(), MSG_DONTWAIT);
            if (n > 0) {
                m_buffer.append(m_chunk.data(), qsizetype(n));
                return ReadOutcome::Data;
            }
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                return ReadOutcome::Closed;
            ::sched_yield();
        } while (std::chrono::steady_clock::now() < until);
        m_callsUntilLook = kCallsBetweenLooks;
        return ReadOutcome::Slice;
    }

    // Appends what the host sent within one slice of waiting. The first slice of a call is a plain read
    // that the socket's receive timeout ends after one clock tick, so an answer that comes in time costs
    // no system call beyond the bare exchange. Later slices poll for a millisecond each: the tick is too
    // coarse for a hand-over of the clipboard, which takes a few rounds of events. A host that will answer
    // later says so at once (Pending), and the call goes to the short slices without waiting out the tick.
    ReadOutcome readSome(bool firstSlice)
    {
        if (!firstSlice) {
            pollfd waiting { m_fd, POLLIN, 0 };
            const int ready = ::poll(&waiting, 1, kLaterSliceMilliseconds);
            if (ready == 0 || (ready < 0 && errno == EINTR))
                return ReadOutcome::Slice;
            if (ready < 0)
                return ReadOutcome::Closed;
        }
        for (;;) {
            const ssize_t n = ::read(m_fd, m_chunk.data(), m_chunk.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return ReadOutcome::Slice;
            if (n <= 0)
                return ReadOutcome::Closed;
            m_buffer.append(m_chunk.data(), qsizetype(n));
            return ReadOutcome::Data;
        }
    }

    // Moves the answers that arrived to the calls still waiting for them; false on a malformed frame. The
    // frames are read where they lie in the buffer, which then drops them.
    bool sortAnswers(const wire::ObjectCodec& codec)
    {
        if (m_buffer.size() < 4)
            return true; // not even a frame's length yet
        qsizetype pos = 0;
        const auto dropTaken = qScopeGuard([&] { m_buffer.remove(0, pos); });
        try {
            while (m_buffer.size() - pos >= 4) {
                const quint32 length = qFromBigEndian<quint32>(m_buffer.constData() + pos);
                if (length > wire::kMaxFrameSize)
                    return false;
                if (m_buffer.size() - pos - 4 < qsizetype(length))
                    break;
                const QByteArrayView payload(m_buffer.constData() + pos + 4, qsizetype(length));
                pos += 4 + qsizetype(length);
                switch (wire::peekType(payload)) {
                case wire::MessageType::Result: {
                    wire::ResultMessage r = wire::decodeResult(payload, codec);
                    if (isWaiting(r.callId))
                        m_answers.push_back({ r.callId, std::move(r.value), {} });
                    break;
                }
                case wire::MessageType::Fault: {
                    wire::FaultMessage f = wire::decodeFault(payload);
                    if (isWaiting(f.callId))
                        m_answers.push_back({ f.callId, {}, std::move(f) });
                    break;
                }
                case wire::MessageType::Pending:
                    if (isWaiting(wire::decodePending(payload).callId))
                        m_hostWaits = true;
                    break;
                default:
                    break;
                }
            }
        } catch (const wire::ProtocolError&) {
            return false;
        }
        return true;
    }

    bool isWaiting(quint32 callId) const
    {
        return std::find(m_waiting.begin(), m_waiting.end(), callId) != m_waiting.end();
    }

    // Lets through what the thread has pending while a call waits, when the thread has an event loop.
    static void deliverPendingEvents()
    {
        if (QAbstractEventDispatcher::instance())
            QCoreApplication::processEvents(kEventsDuringACall);
    }

    void sendPendingReleases()
    {
        if (m_pendingReleases.isEmpty() || m_fd < 0)
            return;
        if (!writeAll(m_pendingReleases))
            closeSocket();
        m_pendingReleases.resize(0);
        m_pendingCount = 0;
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

    struct Answer
    {
        quint32 callId = 0;
        Variant value;
        std::optional<wire::FaultMessage> fault;
    };

    QString m_progId;
    QString m_path;
    int m_fd = -1;
    QByteArray m_buffer;
    std::vector<char> m_chunk = std::vector<char>(65536);
    int m_callsUntilLook = 0;
    // The calls waiting for their answer, innermost last, and the answers that came for them. Both
    // hold one entry but while a call is nested in another.
    std::vector<quint32> m_waiting;
    std::vector<Answer> m_answers;
    // The host said it answers a waiting call later: it may well be waiting on this program.
    bool m_hostWaits = false;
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
        : m_connection(std::move(connection))
        , m_id(id)
        , m_typeName(std::move(typeName))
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
            throw Error(err::TypeMismatch,
                QStringLiteral("Type mismatch: only objects of %1 can be passed to it").arg(m_progId));
        typeName = remote->typeName();
        return remote->id();
    };
    auto self = shared_from_this();
    codec.fromId = [self](quint32 id, const QString& typeName) -> DispatchPtr {
        return std::make_shared<RemoteObject>(self, id, typeName);
    };

    const auto deadline = std::chrono::steady_clock::now() + m_callDeadline.value_or(std::chrono::milliseconds(0));
    const quint32 callId = m_nextCallId++;
    // The releases waiting go out in the same write; the buffer keeps its room for the next call.
    const qsizetype start = m_pendingReleases.size();
    const qsizetype size = wire::appendInvokeFrame(m_pendingReleases, { callId, objectId, member, kind, args }, codec);
    if (size > qsizetype(wire::kMaxFrameSize)) {
        m_pendingReleases.truncate(start);
        throw Error(err::OutOfMemory, QStringLiteral("Message of %1 bytes exceeds the transport limit").arg(size));
    }
    const bool sent = writeAll(m_pendingReleases);
    m_pendingReleases.resize(0);
    if (m_pendingReleases.capacity() > 65536)
        m_pendingReleases = QByteArray(); // a large call's room is not kept
    m_pendingCount = 0;
    if (!sent)
        wentAway(member);

    m_waiting.push_back(callId);
    const auto stopWaiting = qScopeGuard([this, callId] {
        m_waiting.erase(std::find(m_waiting.begin(), m_waiting.end(), callId));
        std::erase_if(m_answers, [callId](const Answer& a) { return a.callId == callId; });
    });
    bool firstSlice = true;
    bool looked = false;
    for (;;) {
        if (!sortAnswers(codec))
            wentAway(member);
        const auto answer = std::find_if(
            m_answers.begin(), m_answers.end(), [callId](const Answer& a) { return a.callId == callId; });
        if (answer != m_answers.end()) {
            if (answer->fault)
                throw Error(answer->fault->number, answer->fault->description, answer->fault->source);
            return std::move(answer->value);
        }
        // A nested call that found the host gone has closed the socket.
        if (m_fd < 0)
            wentAway(member);
        if (m_callDeadline && std::chrono::steady_clock::now() >= deadline)
            timedOut(member);
        if (std::exchange(m_hostWaits, false)) {
            firstSlice = false;
            deliverPendingEvents();
            continue;
        }
        ReadOutcome outcome = ReadOutcome::Slice;
        if (firstSlice && !std::exchange(looked, true))
            outcome = lookBeforeBlocking();
        if (outcome == ReadOutcome::Slice)
            outcome = readSome(firstSlice);
        switch (outcome) {
        case ReadOutcome::Data:
            break;
        case ReadOutcome::Slice:
            firstSlice = false;
            deliverPendingEvents();
            break;
        case ReadOutcome::Closed:
            wentAway(member);
        }
    }
}

} // namespace

SocketConnector::SocketConnector(QString runtimeBase)
    : m_runtimeBase(std::move(runtimeBase))
{
}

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
        throw Error(err::CannotCreateObject, QStringLiteral("No program is registered for %1.").arg(progId), progId);
    QString dir;
    try {
        dir = runtimeDirectory(m_runtimeBase);
    } catch (const Error& e) {
        throw Error(err::CannotCreateObject,
            QStringLiteral("Velmora cannot be reached: its runtime folder is unusable.\n\n"
                           "Details: %1 could not be created; %2")
                .arg(progId, e.description()),
            progId);
    }
    auto connection = std::make_shared<Connection>(kApplicationProgId, socketPathFor(dir, kApplicationProgId));
    connection->open(callDeadline);
    return std::make_shared<RemoteObject>(connection, wire::kRootObjectId, QStringLiteral("Application"));
}

} // namespace velmora::automation
