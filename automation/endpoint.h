#pragma once

#include "dispatch.h"

#include <QObject>

#include <functional>
#include <memory>

class QSocketNotifier;
class QTimer;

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
    // The large-frame budget's part held by frames still arriving.
    qint64 largeFrameBytes() const { return m_largeFrameBytes; }

    // What one client may hold in the host, so that no client can starve the others:
    // answers it has not read yet (beyond this the host stops reading its calls until it catches up),
    // bytes read in one wakeup, the part of a frame that takes no share of the common budget, and the
    // common budget for large frames that are still arriving (a client whose frame does not fit is
    // closed).
    static constexpr qsizetype kMaxUnsentBytes = 4 * 1024 * 1024;
    static constexpr qsizetype kMaxReadPerWakeup = 1024 * 1024;
    static constexpr quint32 kSmallFrameBytes = 64 * 1024;
    static constexpr qint64 kLargeFrameBudget = 128 * 1024 * 1024;
    // When a large frame does not fit the budget, the connection holding the most of it is closed: the
    // new one when that is the new one.
    //
    // Answers not yet taken over all clients: above kMaxUnsentTotal the clients that hold unsent answers
    // are not read until the total is below it again; an answer that would take the total past
    // kMaxUnsentCeiling is refused with Error 7 (answers up to kSmallFrameBytes always go), so that
    // clients that never read cannot grow the host without bound.
    static constexpr qsizetype kMaxUnsentTotal = 64 * 1024 * 1024;
    static constexpr qsizetype kMaxUnsentCeiling = 2 * kMaxUnsentTotal;
    // While a call awaits a deferred answer, the client's next calls wait in the host up to this much
    // (beyond it, in its socket): its socket is still watched, so that the host learns when it leaves.
    static constexpr qsizetype kMaxInputWhileAwaiting = 1024 * 1024;
    // A frame that stops arriving half-way (no byte of it for this long while the host reads the
    // connection) closes its connection, giving back its share of the budget. A client writes a frame in
    // one go: only a stalled or hostile one pauses in the middle of it.
    static constexpr int kPartialFrameTimeoutMs = 10000;
    void setPartialFrameTimeout(int milliseconds) { m_partialFrameTimeoutMs = milliseconds; }
    // Lines about connections closed for what they sent, at most this many per window; the rest are
    // counted in one line at the window's end.
    static constexpr int kWarningsPerWindow = 5;
    static constexpr int kWarningWindowMs = 10000;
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
    bool wantsInput(const Client& client) const;
    void updateReading(Client* client);
    void setPending(Client* client, QByteArray bytes);
    void resumeHeld();
    void checkStalledFrames();
    // Closes a connection for what it sent, with a line on standard error as the rate allows.
    void closeFor(Client* client, const QString& why);

    RootFactory m_rootFactory;
    int m_listenFd = -1;
    // Kept open for one purpose: at the descriptor limit it is closed for a moment to accept and close
    // a connection that would otherwise wait in the backlog and keep the listening socket readable.
    int m_spareFd = -1;
    qint64 m_largeFrameBytes = 0;
    qsizetype m_unsentTotal = 0;
    int m_partialFrameTimeoutMs = kPartialFrameTimeoutMs;
    QTimer* m_stallTimer = nullptr;
    QTimer* m_warningTimer = nullptr;
    int m_warningsShown = 0; // in the window under way
    int m_warningsHeld = 0;
    bool m_warnedAtLimit = false;
    QSocketNotifier* m_acceptNotifier = nullptr;
    QString m_socketPath;
    int m_lockFd = -1;
    QString m_lockPath;
    std::vector<std::shared_ptr<Client>> m_clients;
};

} // namespace velmora::automation
