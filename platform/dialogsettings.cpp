#include "dialogsettings.h"

#include "automation/error.h"
#include "automation/runtimedir.h"
#include "durablecopy.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>

#include <unistd.h>

namespace velmora::platform {

namespace {

// A run's folder: the program, the process id and its start, and QTemporaryDir's random ending.
const QRegularExpression kRunFolder(QStringLiteral("^.+-(\\d+)-(\\d+)-[^-]+$"));

QString programName()
{
    QString name = QCoreApplication::applicationName();
    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.]")), QStringLiteral("_"));
    return name.isEmpty() ? QStringLiteral("program") : name;
}

} // namespace

DialogSettingsFolder::DialogSettingsFolder()
{
    try {
        const QString folder = root();
        if (QDir(folder).exists())
            removeAbandoned(folder);
    } catch (const automation::Error&) {
        // No runtime folder: nothing of an earlier run can be there either.
    }
}

DialogSettingsFolder::~DialogSettingsFolder() = default;

QString DialogSettingsFolder::root()
{
    return QDir(automation::runtimeDirectory()).absoluteFilePath(QStringLiteral("file-dialogs"));
}

quint64 DialogSettingsFolder::processStart(qint64 pid)
{
    return processStartTime(pid).value_or(0);
}

QStringList DialogSettingsFolder::removeAbandoned(const QString& root)
{
    QStringList removed;
    const QDir dir(root);
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const QRegularExpressionMatch match = kRunFolder.match(name);
        if (!match.hasMatch())
            continue;
        const qint64 pid = match.captured(1).toLongLong();
        const quint64 start = match.captured(2).toULongLong();
        if (pid > 0 && processStart(pid) == start)
            continue;
        if (QDir(dir.absoluteFilePath(name)).removeRecursively())
            removed << name;
    }
    return removed;
}

QString DialogSettingsFolder::use()
{
    if (!m_folder) {
        const qint64 pid = ::getpid();
        const QString name = QStringLiteral("%1-%2-%3-XXXXXX").arg(programName()).arg(pid).arg(processStart(pid));
        try {
            const QString folder = root();
            if (QDir().mkpath(folder))
                m_folder = std::make_unique<QTemporaryDir>(QDir(folder).absoluteFilePath(name));
        } catch (const automation::Error&) {
        }
        if (!m_folder || !m_folder->isValid())
            // No runtime folder to be had: a temporary one as before, which a killed run leaves behind.
            m_folder = std::make_unique<QTemporaryDir>();
    }
    // At every use, not only the first: the settings path is the process's, and another folder of this program
    // (which may be gone by now, and would be made again by the dialog's writing) may have taken it since.
    if (m_folder->isValid()) {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_folder->path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_folder->path());
    }
    return path();
}

QString DialogSettingsFolder::path() const
{
    return m_folder && m_folder->isValid() ? m_folder->path() : QString();
}

} // namespace velmora::platform
