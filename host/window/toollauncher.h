#pragma once

#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace velmora::host {

// One tool program of the suite as the Tools menu shows it.
struct ToolProgram
{
    QString program; // "BatchClassifier"
    QString title; // "Batch Classifier"
    QString path; // the executable found; empty when the tool is not built or not installed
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

// Starts the tool as a process of its own. Returns false and fills `error` when it could not be started.
bool startTool(const ToolProgram& tool, const QString& runtimeBase, qint64* pid, QString& error);

} // namespace velmora::host
