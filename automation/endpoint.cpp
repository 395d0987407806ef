#include "endpoint.h"

#include "deferredanswer.h"
#include "error.h"
#include "protocol.h"
#include "runtimedir.h"

#include <QFile>
#include <QHash>
#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace velmora::automation {

struct Endpoint::Client
{
    int fd = -1;
    QSocketNotifier* readNotifier = nullptr;
    QSocketNotifier* writeNotifier = nullptr;
    QByteArray buffer;
    QList<QByteArray> frames; // taken from the buffer, not yet served
    QByteArray pending; // answer bytes the socket would not take yet
    QHash<quint32, DispatchPtr> objects;
    quint32 nextId = 1;
    // Set when the connection is dropped; a call still running for it then answers no one.
    bool dead = false;
    // While a call's answer is deferred, the client's next frames wait, and its socket is not read.
    bool awaitingAnswer = false;
};

namespace {

// Closes a descriptor and forgets it.
void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

Endpoint::Endpoint(RootFactory rootFactory, QObject* parent) : QObject(parent), m_rootFactory(std::move(rootFactory))
{
}

Endpoint::~Endpoint()
{
    for (auto& client : m_clients) {
        client->dead = true;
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
    closeFd(m_lockFd);
}

void Endpoint::listen(const QString& runtimeDir, const QString& progId)
{
    const QString path = socketPathFor(runtimeDir, progId);
    m_lockPath = path + QStringLiteral(".lock");
    const QByteArray lockName = QFile::encodeName(m_lockPath);
    m_lockFd = ::open(lockName.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_lockFd < 0)
        throw Error(err::PermissionDenied, QStringLiteral("Cannot open the lock file %1: %2")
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
        n += client->objects.size();
    return n;
}

void Endpoint::accept()
{
    for (;;) {
        int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR)
                continue;
            return; // EAGAIN: no more waiting; anything else: the next wakeup tries again
        }
        if (!peerIsSameUser(fd)) {
            closeFd(fd);
            continue;
        }
        auto client = std::make_shared<Client>();
        client->fd = fd;
        Client* raw = client.get();
        client->readNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        client->writeNotifier = new QSocketNotifier(fd, QSocketNotifier::Write, this);
        client->writeNotifier->setEnabled(false);
        connect(client->readNotifier, &QSocketNotifier::activated, this, [this, raw] { readFrom(raw); });
        connect(client->writeNotifier, &QSocketNotifier::activated, this, [this, raw] { flushPending(raw); });
        m_clients.push_back(std::move(client));
    }
}

void Endpoint::readFrom(Client* client)
{
    auto it = std::find_if(m_clients.begin(), m_clients.end(), [client](const auto& c) { return c.get() == client; });
    if (it == m_clients.end())
        return;
    const std::shared_ptr<Client> keep = *it;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(client->fd, chunk, sizeof(chunk));
        if (n > 0) {
            client->buffer.append(chunk, qsizetype(n));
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
    try {
        // Nearly always nothing waits from before: the list taken is the list served.
        QList<QByteArray> taken = wire::takeFrames(client->buffer);
        if (client->frames.isEmpty())
            client->frames = std::move(taken);
        else
            client->frames += taken;
    } catch (const wire::ProtocolError& e) {
        qWarning("velmora: closing a connection: %s", qPrintable(e.what));
        drop(client);
        return;
    }
    serveFrames(client);
}

void Endpoint::serveFrames(Client* client)
{
    while (!client->awaitingAnswer && !client->frames.isEmpty()) {
        try {
            handle(client, client->frames.takeFirst());
            if (client->dead)
                return;
        } catch (const wire::ProtocolError& e) {
            qWarning("velmora: closing a connection: %s", qPrintable(e.what));
            drop(client);
            return;
        }
    }
}

namespace {

wire::ObjectCodec codecFor(QHash<quint32, DispatchPtr>& objects, quint32& nextId)
{
    wire::ObjectCodec codec;
    codec.toId = [&objects, &nextId](const DispatchPtr& object, QString& typeName) -> quint32 {
        const quint32 id = nextId++;
        objects.insert(id, object);
        typeName = object->typeName();
        return id;
    };
    codec.fromId = [&objects](quint32 id, const QString&) -> DispatchPtr { return objects.value(id); };
    return codec;
}

QByteArray faultReply(quint32 callId, const Error& e)
{
    return wire::encodeFault(
        { callId, e.number(), e.description(), e.source().isEmpty() ? kApplicationProgId : e.source() });
}

} // namespace

// Lets the member that serves a call take over its answer.
class Endpoint::Deferrable : public detail::DeferrableCall
{
public:
    Deferrable(Endpoint* endpoint, Client* client, quint32 callId)
        : m_endpoint(endpoint)
        , m_client(client)
        , m_callId(callId)
    {
    }

    // False when the member gave the answer before it returned, or dropped it (which answers with a fault).
    bool stillToAnswer() const
    {
        const DeferredAnswerPtr answer = m_answer.lock();
        return answer && !answer->answered();
    }

protected:
    DeferredAnswerPtr makeAnswer() override
    {
        auto answer = std::make_shared<DeferredAnswer>(
            [endpoint = QPointer<Endpoint>(m_endpoint), client = m_endpoint->findClient(m_client), callId = m_callId](
                const std::optional<Variant>& value, const Error* fault) {
                if (endpoint)
                    endpoint->answerLater(client, callId, value, fault);
            });
        m_answer = answer;
        return answer;
    }

private:
    std::weak_ptr<DeferredAnswer> m_answer;
    Endpoint* m_endpoint;
    Client* m_client;
    quint32 m_callId;
};

void Endpoint::handle(Client* client, const QByteArray& payload)
{
    const wire::ObjectCodec codec = codecFor(client->objects, client->nextId);

    switch (wire::peekType(payload)) {
    case wire::MessageType::Release: {
        client->objects.remove(wire::decodeRelease(payload).objectId);
        return;
    }
    case wire::MessageType::Invoke: break;
    default: throw wire::ProtocolError{QStringLiteral("a client may only call and release")};
    }

    const wire::InvokeMessage call = wire::decodeInvoke(payload, codec);
    Deferrable deferrable(this, client, call.callId);
    QByteArray reply;
    try {
        DispatchPtr target = client->objects.value(call.objectId);
        if (!target && call.objectId == wire::kRootObjectId) {
            target = m_rootFactory();
            client->objects.insert(wire::kRootObjectId, target);
        }
        if (!target)
            throw Error(err::ObjectRequired,
                        QStringLiteral("Object required: object %1 was released or never existed").arg(call.objectId));
        const Variant value = target->invoke(call.member, call.kind, call.args);
        if (!client->dead && !deferrable.deferred())
            reply = wire::encodeResult({ call.callId, value }, codec);
    } catch (const Error& e) {
        reply = faultReply(call.callId, e);
    } catch (const std::exception& e) {
        reply = wire::encodeFault({call.callId, err::AutomationError,
                                   QStringLiteral("Automation error: %1").arg(QString::fromLocal8Bit(e.what())),
                                   kApplicationProgId});
    }
    if (deferrable.deferred()) {
        // The member answers later; until then this client's next calls wait their turn.
        if (!client->dead && deferrable.stillToAnswer()) {
            client->awaitingAnswer = true;
            client->readNotifier->setEnabled(false);
            send(client, wire::frame(wire::encodePending({ call.callId })));
        }
        return;
    }
    if (client->dead)
        return;
    send(client, wire::frame(reply));
}

std::weak_ptr<Endpoint::Client> Endpoint::findClient(Client* client) const
{
    auto it = std::find_if(m_clients.begin(), m_clients.end(), [client](const auto& c) { return c.get() == client; });
    return it == m_clients.end() ? std::weak_ptr<Client>() : std::weak_ptr<Client>(*it);
}

void Endpoint::answerLater(
    const std::weak_ptr<Client>& weakClient, quint32 callId, const std::optional<Variant>& value, const Error* fault)
{
    const std::shared_ptr<Client> client = weakClient.lock();
    if (!client || client->dead)
        return;
    QByteArray reply;
    if (value) {
        try {
            reply = wire::encodeResult({ callId, *value }, codecFor(client->objects, client->nextId));
        } catch (const Error& e) {
            reply = faultReply(callId, e);
        }
    } else {
        reply = faultReply(callId, *fault);
    }
    send(client.get(), wire::frame(reply));
    if (client->dead)
        return;
    client->awaitingAnswer = false;
    client->readNotifier->setEnabled(true);
    // The frames that waited are served from the event loop, not inside whatever gave this answer.
    QMetaObject::invokeMethod(
        this,
        [this, weakClient] {
            if (const std::shared_ptr<Client> c = weakClient.lock(); c && !c->dead)
                serveFrames(c.get());
        },
        Qt::QueuedConnection);
}

void Endpoint::send(Client* client, const QByteArray& bytes)
{
    if (!client->pending.isEmpty()) {
        client->pending += bytes;
        return;
    }
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(client->fd, bytes.constData() + sent, std::size_t(bytes.size() - sent),
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += qsizetype(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The client is not reading yet; the rest waits for the socket to take it.
            client->pending = bytes.mid(sent);
            client->writeNotifier->setEnabled(true);
            return;
        }
        drop(client);
        return;
    }
}

void Endpoint::flushPending(Client* client)
{
    const QByteArray rest = std::exchange(client->pending, QByteArray());
    client->writeNotifier->setEnabled(false);
    send(client, rest);
}

void Endpoint::drop(Client* client)
{
    auto it = std::find_if(m_clients.begin(), m_clients.end(), [client](const auto& c) { return c.get() == client; });
    if (it == m_clients.end())
        return;
    std::shared_ptr<Client> owned = std::move(*it);
    m_clients.erase(it);
    owned->dead = true;
    // The notifiers may be the very senders that brought us here.
    owned->readNotifier->setEnabled(false);
    owned->writeNotifier->setEnabled(false);
    owned->readNotifier->deleteLater();
    owned->writeNotifier->deleteLater();
    closeFd(owned->fd);
    owned->objects.clear();
    emit connectionClosed();
}

} // namespace velmora::automation
