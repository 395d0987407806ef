#pragma once

#include "dispatch.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

class QSocketNotifier;

namespace velmora::automation {

class Error;

// The host side of the transport: listens on the ProgID's socket, keeps one object table per
// connection and answers calls on the thread that owns it (the host's event loop). The sockets are
// driven through notifiers on their descriptors: one wakeup, one read, one write per call. A member may
// give its answer later (deferredanswer.h); the other clients are served meanwhile.
class Endpoint : public QObject
{
    Q_OBJECT
public:
    using RootFactory = std::function<DispatchPtr()>;

    explicit Endpoint(RootFactory rootFactory, QObject* parent = nullptr);
    ~Endpoint() override;

    // Takes the runtime folder's lock and starts listening. Throws Error 70 with a clear message
    // when another host already serves this folder.
    void listen(const QString& runtimeDir, const QString& progId);

    QString socketPath() const;
    // Drops every connection and the objects it holds, a call that is running included: its client
    // sees the host go away. Used when the host shuts down.
    void disconnectAll();
    int connectionCount() const;
    // Objects held for clients over all connections, the root objects included.
    qsizetype objectCount() const;

signals:
    void connectionClosed();

private:
    struct Client;
    class Deferrable;
    void accept();
    void readFrom(Client* client);
    void serveFrames(Client* client);
    void flushPending(Client* client);
    void handle(Client* client, const QByteArray& payload);
    void drop(Client* client);
    void send(Client* client, const QByteArray& bytes);
    std::weak_ptr<Client> findClient(Client* client) const;
    void answerLater(
        const std::weak_ptr<Client>& client, quint32 callId, const std::optional<Variant>& value, const Error* fault);

    RootFactory m_rootFactory;
    int m_listenFd = -1;
    QSocketNotifier* m_acceptNotifier = nullptr;
    QString m_socketPath;
    int m_lockFd = -1;
    QString m_lockPath;
    std::vector<std::shared_ptr<Client>> m_clients;
};

} // namespace velmora::automation
