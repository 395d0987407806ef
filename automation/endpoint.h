#pragma once

#include "dispatch.h"

#include <QObject>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace velmora::automation {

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
    // Answer bytes written for clients that have not taken them yet, over all connections.
    qsizetype unsentBytes() const;

    // What one client may hold in the host, so that no client can starve the others:
    // answers it has not read yet (beyond this the host stops reading its calls until it catches up),
    // bytes read in one wakeup, the part of a frame that takes no share of the common budget, and the
    // common budget for large frames that are still arriving (a client whose frame does not fit is
    // closed).
    static constexpr qsizetype kMaxUnsentBytes = 4 * 1024 * 1024;
    static constexpr qsizetype kMaxReadPerWakeup = 1024 * 1024;
    static constexpr quint32 kSmallFrameBytes = 64 * 1024;
    static constexpr qint64 kLargeFrameBudget = 128 * 1024 * 1024;
    // Descriptors kept free for the host's own files: a connection that would leave fewer is refused.
    static constexpr int kDescriptorReserve = 16;

    // The client whose call is being answered, while one is: its connection (unique in this process) and the
    // process its peer credentials name. The host names the changes a client makes after it (its journal).
    struct Caller
    {
        quint64 connection = 0;
        qint64 pid = 0;
    };
    static const Caller* currentCaller();

signals:
    void connectionClosed();
    // Emitted with the connection a client had, once it is gone (closed by either side).
    void clientClosed(quint64 connection);

private:
    struct Client;
    void accept();
    void refuseWhileOutOfDescriptors();
    void readFrom(Client* client);
    void serveBuffered(Client* client);
    bool reserveForPartialFrame(Client* client);
    void flushPending(Client* client);
    void drop(Client* client);
    void send(Client* client, const QByteArray& bytes);
    std::shared_ptr<Client> find(Client* client) const;
    void answerLater(Client* client, const QByteArray& reply);

    RootFactory m_rootFactory;
    int m_listenFd = -1;
    // Kept open for one purpose: at the descriptor limit it is closed for a moment to accept and close
    // a connection that would otherwise wait in the backlog and keep the listening socket readable.
    int m_spareFd = -1;
    qint64 m_largeFrameBytes = 0;
    bool m_warnedAtLimit = false;
    QSocketNotifier* m_acceptNotifier = nullptr;
    QString m_socketPath;
    int m_lockFd = -1;
    QString m_lockPath;
    std::vector<std::shared_ptr<Client>> m_clients;
};

} // namespace velmora::automation
