/*
 * Finds the companion tool programs and starts them as separate processes. findToolPrograms()
 * gives each name a readable title and the first runnable file among its candidates, and lists the
 * tools by title. A tool without such a file keeps an empty path, which startTool() later reports
 * as an error. toolEnvironment() passes the runtime directory on to the started tool.
 */
#include "toollauncher.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>

#ifndef VELMORA_TOOL_NAMES
#define VELMORA_TOOL_NAMES ""
#endif
#ifndef VELMORA_TOOL_FILES
#define VELMORA_TOOL_FILES ""
#endif

namespace velmora::host {

namespace {

// The file test matters because directories usually carry the executable bit too.
bool isProgram(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

QString titleOf(const QString& program)
{
    QString title = program;
    static const QRegularExpression wordStart(QStringLiteral("([a-z])([A-Z])"));
    // A space goes wherever a small letter meets a capital: "CatalogViewer" becomes "Catalog
    // Viewer", while a run of capitals stays together.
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
        ToolProgram tool { names[i], titleOf(names[i]), {} };
        // The order is the preference: the host's own directory, then the file from the build,
        // then the PATH directories from left to right.
        QStringList candidates { QDir(hostDir).filePath(tool.program) };
        // Built files belong to names by position; a shorter list leaves the remaining names
        // without this candidate.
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
    // Names and files pair up by index. With unequal counts a name could get another tool's file,
    // so the files are dropped and only the host's directory and PATH are searched.
    return findToolPrograms(
        names, files.size() == names.size() ? files : QStringList(), hostDir, qEnvironmentVariable("PATH"));
}

QProcessEnvironment toolEnvironment(const QString& runtimeBase)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Made absolute so that it names the same directory even if the tool changes its working
    // directory. An empty base leaves an inherited value as it is.
    if (!runtimeBase.isEmpty())
        env.insert(QStringLiteral("VELMORA_RUNTIME_DIR"), QFileInfo(runtimeBase).absoluteFilePath());
    return env;
}

bool startTool(const ToolProgram& tool, const QString& runtimeBase, qint64* pid, QString& error)
{
    if (tool.path.isEmpty()) {
        error = QStringLiteral("%1 is not built or installed next to the host or on PATH").arg(tool.title);
        return false;
    }
    QProcess process;
    process.setProgram(tool.path);
    process.setProcessEnvironment(toolEnvironment(runtimeBase));
    process.setWorkingDirectory(QDir::currentPath());
    // A detached process outlives this local QProcess, and the host. `pid` may be null when the
    // caller has no use for it; `error` is written only on failure.
    if (!process.startDetached(pid)) {
        error = QStringLiteral("Cannot start %1 (%2): %3").arg(tool.title, tool.path, process.errorString());
        return false;
    }
    return true;
}

} // namespace velmora::host
