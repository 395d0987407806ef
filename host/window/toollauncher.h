#pragma once

#include <QList>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

class QSocketNotifier;

namespace velmora::host {

// One tool program of the suite as the Tools menu shows it.
struct ToolProgram
{
    QString program; // "BatchClassifier"
    QString title; // "Batch Classifier"
    QString path; // the executable found; empty when the tool is not built or not installed
    QString comment; // what the tool does, in a line (as its desktop entry says it)
};

// The suite's tools by title, each looked for next to the host, then
// where the build put it, then on PATH.
QList<ToolProgram> findToolPrograms(const QString& hostDir);
// As above for a given list of names and build locations (the same length, or the locations empty).
QList<ToolProgram> findToolPrograms(
    const QStringList& names, const QStringList& builtFiles, const QString& hostDir, const QString& pathVariable);

// The environment a tool gets: the host's own, with the runtime folder the host serves in, so that the tool
// reaches this host and no other. The drive map ($VELMORA_DRIVES) travels with the host's environment.
QProcessEnvironment toolEnvironment(const QString& runtimeBase);

// A tool started from the window: a process of its own that outlives the host if need be, watched through
// a pidfd so that the window can say when it ended and how, without a thread or a signal handler.
class ToolRun : public QObject
{
    Q_OBJECT
public:
    ~ToolRun() override;
    const ToolProgram& tool() const { return m_tool; }
    qint64 pid() const { return m_pid; }

signals:
    // Once, when the process has ended: its exit code, or the signal that ended it (then exitCode is -1).
    void ended(int exitCode, int signal);

private:
    friend ToolRun* startTool(const ToolProgram&, const QString&, QString&, QObject*);
    ToolRun(ToolProgram tool, qint64 pid, int pidfd, QObject* parent);
    void reap();

    ToolProgram m_tool;
    qint64 m_pid = 0;
    int m_pidfd = -1;
    QSocketNotifier* m_notifier = nullptr;
};

// Starts the tool in the host's current folder with toolEnvironment(runtimeBase). Returns null and fills
// `error` when it could not be started.
ToolRun* startTool(const ToolProgram& tool, const QString& runtimeBase, QString& error, QObject* parent = nullptr);

} // namespace velmora::host
