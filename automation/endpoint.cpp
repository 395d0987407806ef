#include "endpoint.h"

#include "error.h"
#include "protocol.h"
#include "runtimedir.h"

#include <QFile>
#include <QHash>
#include <QLocalServer>
#include <QLocalSocket>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace velmora::automation {

struct Endpoint::Client
{
    QLocalSocket* socket = nullptr;
    QByteArray buffer;
    QHash<quint32, DispatchPtr> objects;
    quint32 nextId = 1;
    // Set when the connection is dropped; a call still running for it then answers no one.
    bool dead = false;
};

Endpoint::Endpoint(RootFactory rootFactory, QObject* parent) : QObject(parent), m_rootFactory(std::move(rootFactory))
{
}

Endpoint::~Endpoint()
{
    for (auto& client : m_clients) {
        client->socket->disconnect(this);
        client->socket->abort();
        delete client->socket;
    }
    m_clients.clear();
    if (m_server) {
        const QString path = m_server->fullServerName();
        m_server->close();
        QFile::remove(path);
    }
    if (m_lockFd >= 0)
        ::close(m_lockFd);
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
        ::close(m_lockFd);
        m_lockFd = -1;
        throw Error(err::PermissionDenied,
                    QStringLiteral("Another host (process %1) is already serving the runtime folder %2")
                        .arg(n > 0 ? QString::fromLatin1(pid).trimmed() : QStringLiteral("unknown"), runtimeDir));
    }
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    if (::ftruncate(m_lockFd, 0) != 0 || ::pwrite(m_lockFd, pid.constData(), size_t(pid.size()), 0) < 0) {
        // The pid is only shown to a second host that gets refused; the lock itself is what counts.
    }

    // Holding the lock, any socket file left here belongs to a host that died.
    QLocalServer::removeServer(path);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path))
        throw Error(err::PathFileAccessError,
                    QStringLiteral("Cannot listen at %1: %2").arg(path, m_server->errorString()));
    connect(m_server, &QLocalServer::newConnection, this, &Endpoint::accept);
}

QString Endpoint::socketPath() const
{
    return m_server ? m_server->fullServerName() : QString();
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
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        if (!peerIsSameUser(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto client = std::make_shared<Client>();
        client->socket = socket;
        Client* raw = client.get();
        m_clients.push_back(std::move(client));
        connect(socket, &QLocalSocket::readyRead, this, [this, raw] { readFrom(raw); });
        connect(socket, &QLocalSocket::disconnected, this, [this, raw] { drop(raw); });
        if (socket->bytesAvailable() > 0)
            readFrom(raw);
    }
}

void Endpoint::readFrom(Client* client)
{
    auto it = std::find_if(m_clients.begin(), m_clients.end(), [client](const auto& c) { return c.get() == client; });
    if (it == m_clients.end())
        return;
    const std::shared_ptr<Client> keep = *it;
    client->buffer.append(client->socket->readAll());
    QList<QByteArray> frames;
    try {
        frames = wire::takeFrames(client->buffer);
    } catch (const wire::ProtocolError& e) {
        qWarning("velmora: closing a connection: %s", qPrintable(e.what));
        drop(client);
        return;
    }
    for (const QByteArray& payload : frames) {
        try {
            handle(client, payload);
            if (client->dead)
                return;
        } catch (const wire::ProtocolError& e) {
            qWarning("velmora: closing a connection: %s", qPrintable(e.what));
            drop(client);
            return;
        }
    }
}

void Endpoint::handle(Client* client, const QByteArray& payload)
{
    wire::ObjectCodec codec;
    codec.toId = [client](const DispatchPtr& object, QString& typeName) -> quint32 {
        const quint32 id = client->nextId++;
        client->objects.insert(id, object);
        typeName = object->typeName();
        return id;
    };
    codec.fromId = [client](quint32 id, const QString&) -> DispatchPtr { return client->objects.value(id); };

    switch (wire::peekType(payload)) {
    case wire::MessageType::Release: {
        client->objects.remove(wire::decodeRelease(payload).objectId);
        return;
    }
    case wire::MessageType::Invoke: break;
    default: throw wire::ProtocolError{QStringLiteral("a client may only call and release")};
    }

    const wire::InvokeMessage call = wire::decodeInvoke(payload, codec);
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
        if (client->dead)
            return;
        reply = wire::encodeResult({call.callId, value}, codec);
    } catch (const Error& e) {
        reply = wire::encodeFault({call.callId, e.number(), e.description(),
                                   e.source().isEmpty() ? kApplicationProgId : e.source()});
    } catch (const std::exception& e) {
        reply = wire::encodeFault({call.callId, err::AutomationError,
                                   QStringLiteral("Automation error: %1").arg(QString::fromLocal8Bit(e.what())),
                                   kApplicationProgId});
    }
    if (client->dead)
        return;
    client->socket->write(wire::frame(reply));
    client->socket->flush();
}

void Endpoint::drop(Client* client)
{
    auto it = std::find_if(m_clients.begin(), m_clients.end(), [client](const auto& c) { return c.get() == client; });
    if (it == m_clients.end())
        return;
    std::shared_ptr<Client> owned = std::move(*it);
    m_clients.erase(it);
    owned->dead = true;
    owned->socket->disconnect(this);
    owned->socket->abort();
    owned->socket->deleteLater();
    owned->objects.clear();
    emit connectionClosed();
}

} // namespace velmora::automation
