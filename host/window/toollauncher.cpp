/*
 * Finds the tool programs, starts them as child processes and reports how they end.
 * findToolPrograms() pairs the names compiled in with files on disk, and startTool() spawns one
 * and wraps it in a ToolRun. That object watches a process descriptor through the event loop,
 * collects the exit status when the child ends and then emits ended().
 */
#include "toollauncher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef VELMORA_TOOL_NAMES
// The three lists are separated by "|" and matched by position. Left empty, they yield no tools.
#define VELMORA_TOOL_NAMES ""
#endif
#ifndef VELMORA_TOOL_FILES
#define VELMORA_TOOL_FILES ""
#endif
#ifndef VELMORA_TOOL_COMMENTS
#define VELMORA_TOOL_COMMENTS ""
#endif

namespace velmora::host {

namespace {

// The file test matters because folders usually carry the execute permission too.
bool isProgram(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

QString titleOf(const QString& program)
{
    QString title = program;
    // Splits where a small letter meets a capital: "RecordViewer" becomes "Record Viewer", while
    // "PDF" stays whole.
    static const QRegularExpression wordStart(QStringLiteral("([a-z])([A-Z])"));
    title.replace(wordStart, QStringLiteral("\\1 \\2"));
    return title;
}

} // namespace

QList<ToolProgram> findToolPrograms(
    const QStringList& names, const QStringList& builtFiles, const QString& hostDir, const QString& pathVariable)
{
    const QStringList pathDirs = pathVariable.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    QList<ToolProgram> tools;
    for (qsizetype i = 0; i < names.size(); ++i) {
        ToolProgram tool { names[i], titleOf(names[i]), {}, {} };
        // The order of the candidates is their precedence: next to the host, then the built file,
        // then the folders of PATH. The first program found wins.
        QStringList candidates { QDir(hostDir).filePath(tool.program) };
        if (i < builtFiles.size())
            candidates << builtFiles[i];
        for (const QString& dir : pathDirs)
            candidates << QDir(dir).filePath(tool.program);
        for (const QString& candidate : candidates) {
            if (isProgram(candidate)) {
                tool.path = QFileInfo(candidate).absoluteFilePath();
                break;
            }
        }
        // A tool that was not found is listed too, with an empty path, which startTool() turns
        // into an error message.
        tools << tool;
    }
    // A person looks a tool up by its name; the order the build registered them in means nothing to them.
    std::stable_sort(tools.begin(), tools.end(),
        [](const ToolProgram& a, const ToolProgram& b) { return a.title.localeAwareCompare(b.title) < 0; });
    return tools;
}

QList<ToolProgram> findToolPrograms(const QString& hostDir)
{
    const QStringList names = QString::fromUtf8(VELMORA_TOOL_NAMES).split(QLatin1Char('|'), Qt::SkipEmptyParts);
    const QStringList files = QString::fromUtf8(VELMORA_TOOL_FILES).split(QLatin1Char('|'), Qt::SkipEmptyParts);
    // Empty parts are kept here, unlike above, so that a tool without a comment does not shift the
    // others: "a||c" is three comments.
    const QStringList comments = QString::fromUtf8(VELMORA_TOOL_COMMENTS).split(QLatin1Char('|'));
    // With differing counts a file could be paired with the wrong name, so the files are then left
    // out altogether.
    QList<ToolProgram> tools = findToolPrograms(
        names, files.size() == names.size() ? files : QStringList(), hostDir, qEnvironmentVariable("PATH"));
    // The tools are sorted by title by now, so each comment is found through its name's place in
    // the original list.
    if (comments.size() == names.size())
        for (ToolProgram& tool : tools)
            tool.comment = comments[names.indexOf(tool.program)];
    return tools;
}

QProcessEnvironment toolEnvironment(const QString& runtimeBase)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Made absolute so that it means the same in whatever folder the tool resolves it.
    if (!runtimeBase.isEmpty())
        env.insert(QStringLiteral("VELMORA_RUNTIME_DIR"), QFileInfo(runtimeBase).absoluteFilePath());
    return env;
}

ToolRun::ToolRun(ToolProgram tool, qint64 pid, int pidfd, QObject* parent)
    : QObject(parent)
    , m_tool(std::move(tool))
    , m_pid(pid)
    , m_pidfd(pidfd)
{
    if (m_pidfd < 0)
        return; // a kernel without pidfds: the tool runs, only its end goes unseen
    // A process descriptor becomes readable when its process ends.
    m_notifier = new QSocketNotifier(qintptr(m_pidfd), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        // The descriptor stays readable after the end, so the notifier would otherwise fire again
        // and again.
        m_notifier->setEnabled(false);
        reap();
    });
}

ToolRun::~ToolRun()
{
    // A tool still running goes on by itself; it is reparented once the host ends. The notifier goes before
    // the descriptor it watches.
    delete m_notifier;
    if (m_pidfd >= 0)
        ::close(m_pidfd);
}

void ToolRun::reap()
{
    int status = 0;
    pid_t done = 0;
    // WNOHANG keeps the host's thread from blocking; a call interrupted by a signal is repeated.
    do
        done = ::waitpid(pid_t(m_pid), &status, WNOHANG);
    while (done < 0 && errno == EINTR);
    if (done != pid_t(m_pid))
        return;
    // This runs inside the notifier's own signal, so it may not be deleted on the spot. Clearing
    // both members keeps the destructor from deleting it again or closing a descriptor number that
    // has since been reused.
    m_notifier->deleteLater();
    m_notifier = nullptr;
    ::close(m_pidfd);
    m_pidfd = -1;
    // A tool killed by signal 9 reports (-1, 9); one that exits with 3 reports (3, 0).
    if (WIFSIGNALED(status))
        emit ended(-1, WTERMSIG(status));
    else
        emit ended(WEXITSTATUS(status), 0);
}

ToolRun* startTool(const ToolProgram& tool, const QString& runtimeBase, QString& error, QObject* parent)
{
    if (tool.path.isEmpty()) {
        error = QStringLiteral("%1 is not built or installed next to the host or on PATH").arg(tool.title);
        return nullptr;
    }
    const QByteArray program = QFile::encodeName(tool.path);
    // Owns the text that envp points into, so it must live until the spawn call returns.
    std::vector<QByteArray> environment;
    for (const QString& entry : toolEnvironment(runtimeBase).toStringList())
        environment.push_back(entry.toLocal8Bit());
    std::vector<char*> envp;
    for (QByteArray& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    char* argv[] = { const_cast<char*>(program.constData()), nullptr };
    pid_t pid = 0;
    // The child keeps the host's current folder; it is a child of this process so that its end can be seen.
    const int rc = ::posix_spawn(&pid, program.constData(), nullptr, nullptr, argv, envp.data());
    // posix_spawn returns the error number itself instead of setting errno.
    if (rc != 0) {
        error = QStringLiteral("Cannot start %1 (%2): %3")
                    .arg(tool.title, tool.path, QString::fromLocal8Bit(std::strerror(rc)));
        return nullptr;
    }
    // A failed call gives -1, which ToolRun accepts. A child that has already ended keeps its pid
    // until it is waited for, so even then its end is noticed.
    return new ToolRun(tool, pid, int(::syscall(SYS_pidfd_open, pid, 0)), parent);
}

} // namespace velmora::host
