#include "endpoint.h"

#include "error.h"
#include "protocol.h"
#include "runtimedir.h"
#include "session.h"

#include <QFile>
#include <QHash>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace velmora::automation {

struct Endpoint::Client
{
    explicit Client(RootFactory root)
        : session(std::move(root))
    {
    }

    int fd = -1;
    QSocketNotifier* readNotifier = nullptr;
    QSocketNotifier* writeNotifier = nullptr;
    Session session;
    QByteArray pending; // answer bytes the socket would not take yet
    QByteArray reply; // the reply being made; its room is kept for the next one while it is small
    qint64 reserved = 0; // this client's share of the large-frame budget
    Caller caller;
    qint64 lastInputMs = 0; // when its socket last gave bytes, or was read again after a pause
    bool reading = true; // its read notifier is on
};

namespace {

const Endpoint::Caller* g_currentCaller = nullptr;
quint64 g_lastConnection = 0;

// Marks whose call is being answered, for as long as it runs (calls nest when an answer serves another client).
class CallerScope
{
public:
    explicit CallerScope(const Endpoint::Caller* caller)
        : m_previous(std::exchange(g_currentCaller, caller))
    {
    }
    ~CallerScope() { g_currentCaller = m_previous; }
    CallerScope(const CallerScope&) = delete;
    CallerScope& operator=(const CallerScope&) = delete;

private:
    const Endpoint::Caller* m_previous;
};
qint64 nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Closes a descriptor and forgets it.
void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

Endpoint::Endpoint(RootFactory rootFactory, QObject* parent)
    : QObject(parent)
    , m_rootFactory(std::move(rootFactory))
    , m_stallTimer(new QTimer(this))
    , m_warningTimer(new QTimer(this))
{
    connect(m_stallTimer, &QTimer::timeout, this, &Endpoint::checkStalledFrames);
    m_warningTimer->setSingleShot(true);
    connect(m_warningTimer, &QTimer::timeout, this, [this] {
        if (m_warningsHeld > 0)
            qWarning("velmora: closed %d more connection(s) for what they sent in the last %d s", m_warningsHeld,
                kWarningWindowMs / 1000);
        m_warningsHeld = 0;
        m_warningsShown = 0;
    });
}

const Endpoint::Caller* Endpoint::currentCaller()
{
    return g_currentCaller;
}

Endpoint::~Endpoint()
{
    if (m_warningsHeld > 0)
        qWarning("velmora: closed %d more connection(s) for what they sent", m_warningsHeld);
    for (auto& client : m_clients) {
        client->session.close();
        delete client->readNotifier;
        delete client->writeNotifier;
        closeFd(client->fd);
    }
    m_clients.clear();
    delete m_acceptNotifier;
    if (m_listenFd >= 0) {
        closeFd(m_listenFd);
        ::unlink(QFile::encodeName(m_socketPath).constData());
    }
    closeFd(m_spareFd);
    closeFd(m_lockFd);
}

void Endpoint::listen(const QString& runtimeDir, const QString& progId)
{
    const QString path = socketPathFor(runtimeDir, progId);
    m_lockPath = path + QStringLiteral(".lock");
    const QByteArray lockName = QFile::encodeName(m_lockPath);
    m_lockFd = ::open(lockName.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_lockFd < 0)
        throw Error(err::PermissionDenied,
            QStringLiteral("Cannot open the lock file %1: %2")
                .arg(m_lockPath, QString::fromLocal8Bit(std::strerror(errno))));
    if (::flock(m_lockFd, LOCK_EX | LOCK_NB) != 0) {
        char pid[32] = {};
        const ssize_t n = ::pread(m_lockFd, pid, sizeof(pid) - 1, 0);
        closeFd(m_lockFd);
        throw Error(err::PermissionDenied,
            QStringLiteral("Another host (process %1) is already serving the runtime folder %2")
                .arg(n > 0 ? QString::fromLatin1(pid).trimmed() : QStringLiteral("unknown"), runtimeDir));
    }
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    if (::ftruncate(m_lockFd, 0) != 0 || ::pwrite(m_lockFd, pid.constData(), size_t(pid.size()), 0) < 0) {
        // The pid is only shown to a second host that gets refused; the lock itself is what counts.
    }

    const QByteArray native = QFile::encodeName(path);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (std::size_t(native.size()) >= sizeof(address.sun_path))
        throw Error(err::PathFileAccessError, QStringLiteral("Cannot listen at %1: the path is too long").arg(path));
    std::memcpy(address.sun_path, native.constData(), std::size_t(native.size()));

    // Holding the lock, any socket file left here belongs to a host that died.
    ::unlink(native.constData());
    m_listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const mode_t previous = ::umask(0077); // the socket is the owner's alone, like its folder
    const bool bound = m_listenFd >= 0
        && ::bind(m_listenFd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0
        && ::listen(m_listenFd, 64) == 0;
    const int code = errno;
    ::umask(previous);
    if (!bound) {
        closeFd(m_listenFd);
        throw Error(err::PathFileAccessError,
            QStringLiteral("Cannot listen at %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(code))));
    }
    m_socketPath = path;
    m_spareFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    m_acceptNotifier = new QSocketNotifier(m_listenFd, QSocketNotifier::Read, this);
    connect(m_acceptNotifier, &QSocketNotifier::activated, this, &Endpoint::accept);
}

QString Endpoint::socketPath() const
{
    return m_socketPath;
}

void Endpoint::disconnectAll()
{
    while (!m_clients.empty())
        drop(m_clients.front().get());
}

int Endpoint::connectionCount() const
{
    return int(m_clients.size());
}

qsizetype Endpoint::objectCount() const
{
    qsizetype n = 0;
    for (const auto& client : m_clients)
        n += client->session.objectCount();
    return n;
}

std::shared_ptr<Endpoint::Client> Endpoint::find(Client* client) const
{
    auto it = std::find_if(m_clients.begin(), m_clients.end(), [client](const auto& c) { return c.get() == client; });
    return it == m_clients.end() ? nullptr : *it;
}

qsizetype Endpoint::unsentBytes() const
{
    return m_unsentTotal;
}

void Endpoint::setPending(Client* client, QByteArray bytes)
{
    const bool wasOver = m_unsentTotal > kMaxUnsentTotal;
    m_unsentTotal += bytes.size() - client->pending.size();
    client->pending = std::move(bytes);
    if (wasOver && m_unsentTotal <= kMaxUnsentTotal)
        resumeHeld();
}

void Endpoint::resumeHeld()
{
    // The clients held back for the total are served again from the event loop, not from inside the call
    // that brought the total down.
    QMetaObject::invokeMethod(
        this,
        [this] {
            std::vector<std::weak_ptr<Client>> held;
            for (const auto& client : m_clients)
                if (!client->reading && !client->session.isClosed())
                    held.push_back(client);
            for (const auto& weak : held) {
                const std::shared_ptr<Client> client = weak.lock();
                if (!client || client->session.isClosed() || find(client.get()) == nullptr)
                    continue;
                try {
                    serveBuffered(client.get());
                } catch (const std::exception& e) {
                    qWarning("velmora: closing a connection: %s", e.what());
                    drop(client.get());
                }
            }
        },
        Qt::QueuedConnection);
}

bool Endpoint::wantsInput(const Client& client) const
{
    if (client.pending.size() > kMaxUnsentBytes)
        return false;
    // The heaviest hold back when all clients together hold too much: a client with nothing unsent is
    // still served.
    if (m_unsentTotal > kMaxUnsentTotal && !client.pending.isEmpty())
        return false;
    if (client.session.awaitingAnswer())
        return client.session.input().size() < kMaxInputWhileAwaiting;
    return true;
}

void Endpoint::updateReading(Client* client)
{
    const bool on = wantsInput(*client);
    if (on && !client->reading)
        client->lastInputMs = nowMs(); // a pause the host made is not the client's stall
    client->reading = on;
    client->readNotifier->setEnabled(on);
}

void Endpoint::closeFor(Client* client, const QString& why)
{
    // A client sending garbage in a loop must not fill the host's log: a few lines per window, then one
    // that counts the rest.
    if (m_warningsShown < kWarningsPerWindow) {
        qWarning("velmora: closing a connection: %s", qPrintable(why));
        ++m_warningsShown;
    } else {
        ++m_warningsHeld;
    }
    if (!m_warningTimer->isActive())
        m_warningTimer->start(kWarningWindowMs);
    drop(client);
}

void Endpoint::checkStalledFrames()
{
    const qint64 now = nowMs();
    std::vector<Client*> stalled;
    bool partial = false;
    for (const auto& client : m_clients) {
        const Session& session = client->session;
        if (!client->reading || session.awaitingAnswer() || session.input().isEmpty())
            continue;
        partial = true;
        if (now - client->lastInputMs >= m_partialFrameTimeoutMs)
            stalled.push_back(client.get());
    }
    for (Client* client : stalled) {
        const quint32 length = client->session.partialFrameLength();
        closeFor(client,
            QStringLiteral("a frame of %1 bytes stopped arriving after %2 bytes, %3 ms ago")
                .arg(length)
                .arg(client->session.input().size() - 4)
                .arg(now - client->lastInputMs));
    }
    if (!partial)
        m_stallTimer->stop();
}

void Endpoint::accept()
{
    for (;;) {
        int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                refuseWhileOutOfDescriptors();
            return; // EAGAIN: nobody else is waiting
        }
        if (!peerIsSameUser(fd)) {
            closeFd(fd);
            continue;
        }
        // Descriptors are handed out lowest first: a connection this high up means only the reserve is
        // left, and that is kept for the host's own work (catalog files, state files, the log).
        rlimit limit {};
        if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
            && rlim_t(fd) + kDescriptorReserve >= limit.rlim_cur) {
            closeFd(fd);
            if (!m_warnedAtLimit)
                qWarning("velmora: near the limit of %llu file descriptors: refusing new connections",
                    static_cast<unsigned long long>(limit.rlim_cur));
            m_warnedAtLimit = true;
            continue;
        }
        m_warnedAtLimit = false;
        try {
            auto client = std::make_shared<Client>(m_rootFactory);
            client->fd = fd;
            client->caller.connection = ++g_lastConnection;
            struct ucred cred = {};
            socklen_t credLength = sizeof(cred);
            if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &credLength) == 0)
                client->caller.pid = cred.pid;
            Client* raw = client.get();
            client->readNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
            client->writeNotifier = new QSocketNotifier(fd, QSocketNotifier::Write, this);
            client->writeNotifier->setEnabled(false);
            connect(client->readNotifier, &QSocketNotifier::activated, this, [this, raw] { readFrom(raw); });
            connect(client->writeNotifier, &QSocketNotifier::activated, this, [this, raw] { flushPending(raw); });
            client->session.setLateReply([this, raw](const QByteArray& reply) { answerLater(raw, reply); });
            client->session.setReplyBudget(
                [this] { return std::max<qsizetype>(kSmallFrameBytes, kMaxUnsentCeiling - m_unsentTotal); });
            client->lastInputMs = nowMs();
            m_clients.push_back(std::move(client));
        } catch (const std::exception& e) {
            qWarning("velmora: refusing a connection: %s", e.what());
            closeFd(fd);
        }
    }
}

void Endpoint::refuseWhileOutOfDescriptors()
{
    // A connection left in the backlog keeps the listening socket readable, and the loop would spin on
    // it. With the spare descriptor given up for a moment, the waiting connections are accepted and
    // closed at once (the client sees the host hang up); the clients already connected are served on.
    int refused = 0;
    while (m_spareFd >= 0) {
        closeFd(m_spareFd);
        int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        const bool accepted = fd >= 0;
        closeFd(fd);
        m_spareFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (!accepted)
            break;
        ++refused;
    }
    if (refused > 0)
        qWarning("velmora: out of file descriptors: refused %d connection(s)", refused);
    if ((refused == 0 || m_spareFd < 0) && m_acceptNotifier) {
        // Nothing could be accepted even so (or the spare is lost): stop listening for a moment rather
        // than spin on a socket that stays readable.
        m_acceptNotifier->setEnabled(false);
        QTimer::singleShot(100, this, [this] {
            if (m_acceptNotifier) {
                m_spareFd = m_spareFd >= 0 ? m_spareFd : ::open("/dev/null", O_RDONLY | O_CLOEXEC);
                m_acceptNotifier->setEnabled(true);
            }
        });
    }
}

void Endpoint::readFrom(Client* client)
{
    const std::shared_ptr<Client> keep = find(client);
    if (!keep)
        return;
    // This runs from the event loop: nothing may be thrown past it.
    try {
        char chunk[65536];
        qsizetype readNow = 0;
        // While a call awaits its answer the socket is still read, a little, so that the host learns when
        // the client goes away and can drop what it was doing for it.
        while (readNow < kMaxReadPerWakeup && wantsInput(*client)) {
            const ssize_t n = ::read(client->fd, chunk, sizeof(chunk));
            if (n > 0) {
                client->session.input().append(chunk, qsizetype(n));
                client->lastInputMs = nowMs();
                readNow += qsizetype(n);
                if (!reserveForPartialFrame(client))
                    return;
                if (std::size_t(n) < sizeof(chunk))
                    break;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            drop(client); // the peer closed, or the socket failed
            return;
        }
        serveBuffered(client);
        if (!client->session.isClosed() && !client->session.input().isEmpty() && !m_stallTimer->isActive())
            m_stallTimer->start(std::max(50, m_partialFrameTimeoutMs / 4));
    } catch (const std::exception& e) {
        qWarning("velmora: closing a connection: %s", e.what());
        drop(client);
    }
}

bool Endpoint::reserveForPartialFrame(Client* client)
{
    // Each frame's length is known from its first four bytes: a large one takes its share of the common
    // budget before it is received, so that many half-sent large frames cannot pin the host's memory.
    const Session& session = client->session;
    const quint32 length = session.partialFrameLength();
    if (length > wire::kMaxFrameSize) {
        closeFor(
            client, QStringLiteral("frame of %1 bytes exceeds the limit of %2").arg(length).arg(wire::kMaxFrameSize));
        return false;
    }
    const qint64 want = length > kSmallFrameBytes ? qint64(length) : 0;
    while (want > client->reserved && m_largeFrameBytes - client->reserved + want > kLargeFrameBudget) {
        // The connection holding the most of the budget gives way, so that connections that stopped half-way
        // through the largest frames cannot keep an honest one out; the new frame when it is the largest.
        Client* heaviest = nullptr;
        qint64 most = want;
        for (const auto& other : m_clients)
            if (other.get() != client && other->reserved > most) {
                most = other->reserved;
                heaviest = other.get();
            }
        if (!heaviest) {
            closeFor(client,
                QStringLiteral("a frame of %1 bytes does not fit while other clients send %2 bytes of large frames")
                    .arg(length)
                    .arg(m_largeFrameBytes - client->reserved));
            return false;
        }
        closeFor(heaviest,
            QStringLiteral("its frame of %1 bytes, %2 bytes of it still to come, gives way to another client's")
                .arg(heaviest->reserved)
                .arg(heaviest->reserved + 4 - heaviest->session.input().size()));
    }
    m_largeFrameBytes += want - client->reserved;
    client->reserved = want;
    return true;
}

void Endpoint::serveBuffered(Client* client)
{
    // Answers pile up only as far as the limits; a client that does not read them is not read either
    // until it has caught up, and its calls wait in its own socket. While one of its calls awaits a
    // deferred answer, its next calls wait likewise, in order.
    Session& session = client->session;
    while (!session.isClosed() && !session.awaitingAnswer() && wantsInput(*client)) {
        QString error;
        const std::optional<QByteArray> payload = client->session.nextFrame(error);
        if (!payload) {
            if (!error.isEmpty()) {
                closeFor(client, error);
                return;
            }
            break;
        }
        if (!reserveForPartialFrame(client))
            return;
        QByteArray& reply = client->reply;
        const CallerScope calling(&client->caller);
        if (!client->session.answer(*payload, reply, error)) {
            closeFor(client, error);
            return;
        }
        if (client->session.isClosed())
            return; // dropped while its call ran
        if (!reply.isEmpty())
            send(client, reply);
        if (reply.capacity() > qsizetype(kSmallFrameBytes))
            reply = QByteArray(); // a large answer's room is not kept for every client
        if (client->session.isClosed())
            return;
    }
    if (!session.isClosed())
        updateReading(client);
}

void Endpoint::answerLater(Client* client, const QByteArray& reply)
{
    const std::shared_ptr<Client> keep = find(client);
    if (!keep)
        return;
    // This runs inside whatever gave the answer (another client's call, a timer, a destructor): nothing may
    // be thrown past it, and the frames that waited are served from the event loop instead.
    try {
        send(client, reply);
    } catch (const std::exception& e) {
        qWarning("velmora: closing a connection: %s", e.what());
        drop(client);
        return;
    }
    if (client->session.isClosed())
        return;
    QMetaObject::invokeMethod(
        this,
        [this, weak = std::weak_ptr<Client>(keep)] {
            const std::shared_ptr<Client> waiting = weak.lock();
            if (!waiting || waiting->session.isClosed())
                return;
            try {
                serveBuffered(waiting.get());
            } catch (const std::exception& e) {
                qWarning("velmora: closing a connection: %s", e.what());
                drop(waiting.get());
            }
        },
        Qt::QueuedConnection);
}

void Endpoint::send(Client* client, const QByteArray& bytes)
{
    if (!client->pending.isEmpty()) {
        setPending(client, client->pending + bytes);
        return;
    }
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(
            client->fd, bytes.constData() + sent, std::size_t(bytes.size() - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += qsizetype(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The client is not reading yet; the rest waits for the socket to take it.
            setPending(client, bytes.mid(sent));
            client->writeNotifier->setEnabled(true);
            return;
        }
        drop(client);
        return;
    }
}

void Endpoint::flushPending(Client* client)
{
    const std::shared_ptr<Client> keep = find(client);
    if (!keep)
        return;
    try {
        const QByteArray rest = client->pending;
        setPending(client, QByteArray());
        client->writeNotifier->setEnabled(false);
        send(client, rest);
        // Caught up: the calls that waited are answered, and its socket is read again.
        if (!client->session.isClosed() && wantsInput(*client))
            serveBuffered(client);
    } catch (const std::exception& e) {
        qWarning("velmora: closing a connection: %s", e.what());
        drop(client);
    }
}

void Endpoint::drop(Client* client)
{
    auto it = std::find_if(m_clients.begin(), m_clients.end(), [client](const auto& c) { return c.get() == client; });
    if (it == m_clients.end())
        return;
    std::shared_ptr<Client> owned = std::move(*it);
    m_clients.erase(it);
    m_largeFrameBytes -= owned->reserved;
    owned->reserved = 0;
    setPending(owned.get(), QByteArray());
    // The notifiers may be the very senders that brought us here.
    owned->readNotifier->setEnabled(false);
    owned->writeNotifier->setEnabled(false);
    owned->readNotifier->deleteLater();
    owned->writeNotifier->deleteLater();
    closeFd(owned->fd);
    owned->session.close();
    emit connectionClosed();
    emit clientClosed(owned->caller.connection);
}

} // namespace velmora::automation
