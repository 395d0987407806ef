/*
 * Decides which run a change belongs to and announces when that run is over. current() tries the
 * scope stack, then the client being answered, then the held window run, and otherwise opens a
 * window action that a queued call closes. Client entries are made on first use and stay until
 * connectionClosed(). Whichever way a run finishes, ended() carries its key, so the key is what
 * ties changes to their end.
 */
#include "runcontext.h"

#include "automation/endpoint.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <atomic>

namespace velmora::host {

QString runKindName(RunOrigin::Kind kind)
{
    switch (kind) {
    case RunOrigin::Kind::Tool:
        return QStringLiteral("tool");
    case RunOrigin::Kind::Window:
        return QStringLiteral("window");
    case RunOrigin::Kind::Cataloging:
        return QStringLiteral("cataloging");
    case RunOrigin::Kind::Undo:
        return QStringLiteral("undo");
    }
    return {};
}

QString programOfProcess(qint64 pid)
{
    if (pid <= 0)
        return {};
    const QString proc = QStringLiteral("/proc/%1/").arg(pid);
    // The suffix cut below is ten characters with its leading space: "/opt/scan (deleted)" becomes
    // "/opt/scan", and the result is "scan". An unreadable link gives an empty string and falls
    // through to comm.
    QString exe = QFileInfo(proc + QStringLiteral("exe")).symLinkTarget();
    // An executable replaced while it runs (a rebuilt tool) reads "name (deleted)".
    if (exe.endsWith(QLatin1String(" (deleted)")))
        exe.chop(10);
    if (!exe.isEmpty())
        return QFileInfo(exe).fileName();
    QFile comm(proc + QStringLiteral("comm"));
    if (comm.open(QIODevice::ReadOnly))
        return QString::fromLocal8Bit(comm.readAll()).trimmed();
    return {};
}

RunContext& RunContext::instance()
{
    static RunContext* context = new RunContext; // lives as long as the process: stores connect to it
    return *context;
}

quint64 RunContext::newKey()
{
    static std::atomic<quint64> last { 0 };
    // Incrementing first makes 1 the first key, so 0 stays the mark of a default RunOrigin.
    return ++last;
}

quint64 RunContext::connectionKey(quint64 connection, qint64 pid)
{
    // The pid is looked up only when the entry is made; later calls keep the stored key and
    // program name.
    auto it = m_connections.find(connection);
    if (it == m_connections.end()) {
        RunOrigin origin;
        origin.key = newKey();
        origin.kind = RunOrigin::Kind::Tool;
        origin.program = programOfProcess(pid);
        if (origin.program.isEmpty())
            origin.program = QStringLiteral("process %1").arg(pid);
        it = m_connections.insert(connection, origin);
    }
    return it->key;
}

RunOrigin RunContext::current()
{
    if (!m_scopes.empty())
        return m_scopes.back();
    if (const automation::Endpoint::Caller* caller = automation::Endpoint::currentCaller()) {
        // Called for its side effect: it inserts the entry that the next line reads.
        connectionKey(caller->connection, caller->pid);
        return m_connections.value(caller->connection);
    }
    if (m_windowRunHeld)
        return m_windowRun;
    if (!m_actionOpen) {
        m_action = RunOrigin { newKey(), RunOrigin::Kind::Window, QStringLiteral("Velmora"), {} };
        m_actionOpen = true;
        // What one event handler changes is one action: it ends when the event loop turns again.
        if (QCoreApplication::instance())
            QMetaObject::invokeMethod(
                this,
                [this, key = m_action.key] {
                    // If action 7 was ended early and action 8 has begun, the call queued for 7
                    // must leave 8 open.
                    if (m_actionOpen && m_action.key == key)
                        endWindowAction();
                },
                Qt::QueuedConnection);
    }
    return m_action;
}

void RunContext::endWindowAction()
{
    if (!m_actionOpen)
        return;
    // Cleared before the signal, so a slot that calls current() opens a new action instead of
    // reusing the ended key.
    m_actionOpen = false;
    emit ended(m_action.key);
}

RunContext::Scope::Scope(RunOrigin origin)
    : m_origin(std::move(origin))
{
    RunContext::instance().m_scopes.push_back(m_origin);
}

RunContext::Scope::~Scope()
{
    RunContext& context = RunContext::instance();
    // Searches by key from the innermost end, so scopes may end out of order.
    for (auto it = context.m_scopes.end(); it != context.m_scopes.begin();) {
        --it;
        if (it->key == m_origin.key) {
            context.m_scopes.erase(it);
            break;
        }
    }
    emit context.ended(m_origin.key);
}

RunContext::Resume::Resume(const RunOrigin& origin)
{
    RunContext& context = RunContext::instance();
    bool live = false;
    // Once a client has disconnected, its key has been announced as ended and must not receive
    // more changes.
    for (const RunOrigin& c : context.m_connections)
        live = live || c.key == origin.key;
    if (live) {
        context.m_scopes.push_back(origin);
        m_pushed = true;
    }
}

RunContext::Resume::~Resume()
{
    if (m_pushed)
        RunContext::instance().m_scopes.pop_back();
}

void RunContext::beginWindowRun(const RunOrigin& origin)
{
    // A run still held gets its ended() before it is replaced.
    endWindowRun();
    m_windowRun = origin;
    m_windowRunHeld = true;
}

void RunContext::endWindowRun()
{
    if (!m_windowRunHeld)
        return;
    m_windowRunHeld = false;
    emit ended(m_windowRun.key);
}

void RunContext::connectionClosed(quint64 connection)
{
    const auto it = m_connections.constFind(connection);
    if (it == m_connections.cend())
        return; // it changed nothing
    // Copied first, because erasing invalidates the iterator.
    const quint64 key = it->key;
    m_connections.erase(it);
    emit ended(key);
}

} // namespace velmora::host
