// Where Qt's file dialog keeps what it remembers: a folder of the program's own, made when the first file dialog
// opens, gone when the program ends, and removed by the next program when a run was killed.

#include "platform/dialogsettings.h"
#include "platform/drivemap.h"
#include "platform/qtdialogs.h"

#include "support/modalperson.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace velmora::platform;
using velmora::testing::ModalPerson;

namespace {

// A runtime folder of the test's own for one scope.
class PrivateRuntime
{
public:
    PrivateRuntime()
        : m_saved(qgetenv("VELMORA_RUNTIME_DIR"))
        , m_wasSet(qEnvironmentVariableIsSet("VELMORA_RUNTIME_DIR"))
    {
        qputenv("VELMORA_RUNTIME_DIR", QFile::encodeName(m_base.path()));
    }
    ~PrivateRuntime()
    {
        if (m_wasSet)
            qputenv("VELMORA_RUNTIME_DIR", m_saved);
        else
            qunsetenv("VELMORA_RUNTIME_DIR");
    }
    PrivateRuntime(const PrivateRuntime&) = delete;
    PrivateRuntime& operator=(const PrivateRuntime&) = delete;

    QString root() const { return m_base.path() + QStringLiteral("/velmora/file-dialogs"); }
    QStringList folders() const { return QDir(root()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name); }

private:
    QTemporaryDir m_base;
    QByteArray m_saved;
    bool m_wasSet;
};

// A child process of the test's own, ended by its id.
class Child
{
public:
    Child()
    {
        m_pid = ::fork();
        if (m_pid == 0) {
            ::pause();
            ::_exit(0);
        }
    }
    ~Child() { end(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    qint64 pid() const { return m_pid; }
    void end()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
};

QString runFolder(qint64 pid, quint64 start, const char* ending = "a1B2c3")
{
    return QStringLiteral("Tool-%1-%2-%3").arg(pid).arg(start).arg(QString::fromLatin1(ending));
}

TEST(DialogSettingsTest, TheFolderIsMadeWhenTheFirstFileDialogOpensAndGoesWithTheProgram)
{
    const PrivateRuntime runtime;
    QString made;
    {
        const DriveMap drives = DriveMap::standard();
        QtDialogs dialogs(drives);
        EXPECT_TRUE(runtime.folders().isEmpty()) << "no folder before a file dialog opened";
        EXPECT_FALSE(QDir(runtime.root()).exists());

        FileDialog request;
        request.fileName = QStringLiteral("Z:\\tmp\\nothing.txt");
        ModalPerson person;
        person.then<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
        EXPECT_EQ(dialogs.fileDialog(request), QString());

        const QStringList folders = runtime.folders();
        ASSERT_EQ(folders.size(), 1);
        made = runtime.root() + u'/' + folders[0];
        const QString prefix
            = QStringLiteral("-%1-%2-").arg(::getpid()).arg(DialogSettingsFolder::processStart(::getpid()));
        EXPECT_TRUE(folders[0].contains(prefix)) << folders[0].toStdString();
        EXPECT_EQ(QFileInfo(made).permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ExeOther), 0);
        // What the dialog remembered went there, not to the user's own settings.
        EXPECT_TRUE(QFile::exists(made + QStringLiteral("/QtProject.conf")))
            << QDir(made).entryList().join(u' ').toStdString();
        EXPECT_TRUE(QSettings(QSettings::UserScope, QStringLiteral("QtProject")).fileName().startsWith(made));

        // A second dialog uses the same folder.
        person.then<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
        dialogs.fileDialog(request);
        EXPECT_EQ(runtime.folders().size(), 1);
    }
    EXPECT_FALSE(QDir(made).exists()) << "the program's folder goes with it";
}

TEST(DialogSettingsTest, AtStartTheFoldersOfRunsThatAreGoneAreRemoved)
{
    const PrivateRuntime runtime;
    ASSERT_TRUE(QDir().mkpath(runtime.root()));
    Child running;
    ASSERT_GT(running.pid(), 0);
    const quint64 runningStart = DialogSettingsFolder::processStart(running.pid());
    ASSERT_GT(runningStart, 0u);
    // A process that was killed: its id is free now.
    Child killed;
    const qint64 killedPid = killed.pid();
    const quint64 killedStart = DialogSettingsFolder::processStart(killedPid);
    killed.end();
    ASSERT_EQ(DialogSettingsFolder::processStart(killedPid), 0u);

    const QString live = runFolder(running.pid(), runningStart);
    const QString gone = runFolder(killedPid, killedStart);
    // The id is in use again, by a process that started at another time.
    const QString reused = runFolder(running.pid(), runningStart + 1, "x9Y8z7");
    const QString foreign = QStringLiteral("notes");
    for (const QString& name : { live, gone, reused, foreign }) {
        ASSERT_TRUE(QDir(runtime.root()).mkdir(name));
        QFile settings(runtime.root() + u'/' + name + QStringLiteral("/QtProject.conf"));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write("[FileDialog]\n");
    }

    const DriveMap drives = DriveMap::standard();
    const QtDialogs dialogs(drives);
    EXPECT_EQ(runtime.folders(), (QStringList { live, foreign })) << "what was made, nothing more";
    EXPECT_TRUE(QFile::exists(runtime.root() + u'/' + live + QStringLiteral("/QtProject.conf")));
}

// Two dialog services in one program (the host's window and a test's, say): each dialog writes into the folder
// of the service that opened it, which is there, never into one a service that is gone took with it.
TEST(DialogSettingsTest, EachServicesDialogsWriteIntoItsOwnFolder)
{
    const PrivateRuntime runtime;
    DialogSettingsFolder first;
    const QString own = first.use();
    ASSERT_FALSE(own.isEmpty());
    {
        DialogSettingsFolder second;
        const QString others = second.use();
        ASSERT_FALSE(others.isEmpty());
        EXPECT_NE(others, own);
    }
    EXPECT_EQ(first.use(), own);
    const QString file = QSettings(QSettings::UserScope, QStringLiteral("QtProject")).fileName();
    EXPECT_TRUE(file.startsWith(own + u'/')) << file.toStdString();
    EXPECT_EQ(runtime.folders().size(), 1);
}

TEST(DialogSettingsTest, AProcessStartTellsAProcessFromALaterOneWithItsId)
{
    EXPECT_GT(DialogSettingsFolder::processStart(::getpid()), 0u);
    EXPECT_EQ(DialogSettingsFolder::processStart(::getpid()), DialogSettingsFolder::processStart(::getpid()));
    Child child;
    EXPECT_GE(DialogSettingsFolder::processStart(child.pid()), DialogSettingsFolder::processStart(::getpid()));
    EXPECT_EQ(DialogSettingsFolder::processStart(0), 0u);
}

} // namespace
