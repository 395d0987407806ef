#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <vector>

namespace velmora::host {

// Who a change is made for: the run it belongs to in each catalog's journal (journal.h). A tool's run is its
// connection, from its first change to its disconnect, named by the program at the other end of the socket; an
// action taken in the window is a run of its own (the changes made before the event loop turns again); a
// cataloging from the window and an undo are runs of their own, held open by a scope.
struct RunOrigin
{
    enum class Kind { Tool, Window, Cataloging, Undo };
    quint64 key = 0; // unique in this process; a catalog keeps one run per key
    Kind kind = Kind::Window;
    QString program; // what the history shows as the run's program
    QString label; // what it was, where the program alone does not say ("Cataloging D:\Scans")
};

QString runKindName(RunOrigin::Kind kind);

// The program running as pid: the name of its executable, else its command name; "" when neither can be read.
QString programOfProcess(qint64 pid);

class RunContext : public QObject
{
    Q_OBJECT
public:
    static RunContext& instance();

    // The origin of a change made now: the innermost scope, else the client whose call is being answered, else the
    // window's run in hand (a cataloging), else the window action of this turn of the event loop.
    RunOrigin current();
    // A new key, for origins of one's own.
    static quint64 newKey();

    // Holds an origin for as long as it lives; the run ends with it.
    class Scope
    {
    public:
        explicit Scope(RunOrigin origin);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        const RunOrigin& origin() const { return m_origin; }

    private:
        RunOrigin m_origin;
    };

    // Goes on with a client's run in a callback that finishes a call it made (an answer given later): its changes
    // count as that client's, as long as the client is still connected. Ends nothing.
    class Resume
    {
    public:
        explicit Resume(const RunOrigin& origin);
        ~Resume();
        Resume(const Resume&) = delete;
        Resume& operator=(const Resume&) = delete;

    private:
        bool m_pushed = false;
    };

    // A run the window holds over several turns of the event loop (a cataloging in slices); clients' calls made
    // meanwhile still count as theirs.
    void beginWindowRun(const RunOrigin& origin);
    void endWindowRun();

    // The client on that connection is gone: its runs end.
    void connectionClosed(quint64 connection);
    // Ends the window action in hand now rather than at the next turn of the event loop.
    void endWindowAction();

signals:
    // No further change will come for this key: the runs made under it are over.
    void ended(quint64 key);

private:
    RunContext() = default;
    quint64 connectionKey(quint64 connection, qint64 pid);

    std::vector<RunOrigin> m_scopes;
    RunOrigin m_windowRun;
    bool m_windowRunHeld = false;
    RunOrigin m_action;
    bool m_actionOpen = false;
    QHash<quint64, RunOrigin> m_connections; // by connection, made at a client's first change
};

} // namespace velmora::host
