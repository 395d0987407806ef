// Transfer Plate Sets killed with SIGKILL at chosen moments of a 200-record run against the real host, while a
// writer keeps three of the files open and growing: afterwards every file is whole in at least one folder, no
// record points at nothing, the files being written never left their folder, and no temporary copy is anywhere.
// On a FUSE mount, where a copy has a name while it is written, the copy killed half-way is removed by the next
// run into the folder.

#include "e2e/e2ehost.h"

#include "support/tmpfsmount.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace e2e;

constexpr int kRecords = 200;
const QList<int> kWritten = { 10, 100, 150 }; // held open for writing and appended to throughout

QByteArray original(int i)
{
    return QByteArray(20000 + i * 301, char('a' + i % 26));
}

QString fileName(int i)
{
    return QStringLiteral("f%1.txt").arg(i, 3, 10, QLatin1Char('0'));
}

// A FUSE bind mount (bindfs) of a folder of its own over the given empty folder; unavailable() says why not.
class BindMount
{
public:
    explicit BindMount(const QString& over)
        : m_over(over)
    {
        const QString bindfs = QStandardPaths::findExecutable(QStringLiteral("bindfs"));
        if (bindfs.isEmpty()) {
            m_reason = QStringLiteral("bindfs is not installed (scripts/setup.sh installs it)");
            return;
        }
        if (::access("/dev/fuse", R_OK | W_OK) != 0) {
            m_reason = QStringLiteral("/dev/fuse cannot be used here");
            return;
        }
        QProcess p;
        p.start(bindfs, { m_under.path(), over });
        if (!p.waitForFinished(30000) || p.exitCode() != 0) {
            m_reason
                = QStringLiteral("bindfs could not mount: %1").arg(QString::fromLocal8Bit(p.readAllStandardError()));
            return;
        }
        m_mounted = true;
    }
    ~BindMount()
    {
        if (m_mounted)
            QProcess::execute(QStringLiteral("fusermount"), { QStringLiteral("-u"), QStringLiteral("-z"), m_over });
    }
    BindMount(const BindMount&) = delete;
    BindMount& operator=(const BindMount&) = delete;

    QString unavailable() const { return m_mounted ? QString() : m_reason; }

private:
    QTemporaryDir m_under;
    QString m_over;
    QString m_reason;
    bool m_mounted = false;
};

class TransferKillTest : public E2eTest
{
protected:
    void SetUp() override
    {
        E2eTest::SetUp();
        ASSERT_TRUE(QDir().mkpath(files(QStringLiteral("C"))));
        ASSERT_TRUE(QDir().mkpath(files(QStringLiteral("E"))));
        QFile map(files(QStringLiteral("drives")));
        ASSERT_TRUE(map.open(QIODevice::WriteOnly));
        map.write("C: " + QFile::encodeName(files(QStringLiteral("C")))
            + "\nE: " + QFile::encodeName(files(QStringLiteral("E"))) + "\n");
        map.close();
        useDriveMap(files(QStringLiteral("drives")));
    }

    void TearDown() override
    {
        stopWriters();
        E2eTest::TearDown();
    }

    // 200 files in C:\<source>, cataloged into a catalog of their own and selected, three of them held open.
    void prepare(const QString& source, const QString& destination)
    {
        const QString src = files(QStringLiteral("C/") + source);
        ASSERT_TRUE(QDir().mkpath(src));
        ASSERT_TRUE(QDir().mkpath(files(QStringLiteral("E/") + destination)));
        for (int i = 0; i < kRecords; ++i) {
            QFile f(src + u'/' + fileName(i));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(original(i));
        }
        ok({ QStringLiteral("create"), files(source + QStringLiteral(".vcat")) });
        ok({ QStringLiteral("catalog"), QStringLiteral("C:\\") + source });
        ok({ QStringLiteral("select-records"), QStringLiteral("all") });
        ASSERT_EQ(list(QStringLiteral("records")).size(), kRecords);
        for (const int i : kWritten)
            startWriter(src + u'/' + fileName(i));
    }

    // A process of the test's own that holds the file open for appending and appends to it every few ms.
    void startWriter(const QString& nativePath)
    {
        auto writer = std::make_unique<QProcess>();
        writer->start(QStringLiteral("/bin/sh"),
            { QStringLiteral("-c"),
                QStringLiteral("exec 3>>\"$0\"; echo open; while :; do printf w >&3; sleep 0.005; done"), nativePath });
        ASSERT_TRUE(writer->waitForStarted(30000));
        ASSERT_TRUE(writer->waitForReadyRead(30000)); // "open": the file is held from here on
        m_writers.push_back(std::move(writer));
    }

    void stopWriters()
    {
        for (const auto& w : m_writers) {
            if (w->state() != QProcess::NotRunning) {
                ::kill(pid_t(w->processId()), SIGKILL);
                w->waitForFinished(30000);
            }
        }
        m_writers.clear();
    }

    // The tool moving the selection into E:\<destination>: killed once it has painted "Moving file: " for the
    // killAt-th time, or, with killAt negative, left to finish.
    // With untilTemporaryCopy, the kill waits after that moment until a temporary copy is seen in the destination,
    // so that it lands inside a copy.
    void runTransfer(const QString& destination, int killAt, bool untilTemporaryCopy = false)
    {
        QProcess helper;
        QProcessEnvironment env = m_env;
        env.insert(QStringLiteral("VELMORA_RUNTIME_DIR"), m_runtime.path());
        helper.setProcessEnvironment(env);
        helper.setWorkingDirectory(files());
        helper.start(QStringLiteral(TRANSFERHELPER_BINARY), { QStringLiteral("E:\\") + destination });
        ASSERT_TRUE(helper.waitForStarted(30000));
        if (killAt < 0) {
            ASSERT_TRUE(helper.waitForFinished(kProcessTimeoutMs));
            EXPECT_EQ(helper.exitCode(), 0) << helper.readAllStandardError().toStdString();
            return;
        }
        int moving = 0;
        QByteArray out;
        while (helper.state() == QProcess::Running && moving <= killAt) {
            if (!helper.waitForReadyRead(30000))
                break;
            out += helper.readAllStandardOutput();
            moving = int(out.count("Moving file: "));
        }
        if (untilTemporaryCopy) {
            // The copy is looked for while the run is stopped: a copy seen then cannot end before the kill, however
            // short it is and however slowly the machine looks (on two loaded cores every look used to come after
            // the copy it saw had been renamed).
            const pid_t pid = pid_t(helper.processId());
            const QString dst = files(QStringLiteral("E/") + destination);
            const QDeadlineTimer deadline(60000);
            bool seen = false;
            while (!seen && helper.state() == QProcess::Running && !deadline.hasExpired()) {
                ::kill(pid, SIGSTOP);
                if (!waitUntilStopped(pid, deadline))
                    break;
                seen = !temporaryCopies(dst).isEmpty();
                if (!seen) {
                    ::kill(pid, SIGCONT);
                    helper.waitForReadyRead(1);
                }
            }
        }
        ::kill(pid_t(helper.processId()), SIGKILL);
        helper.waitForFinished(30000);
        ASSERT_GT(moving, killAt) << "the run ended before it came to record " << killAt << ": "
                                  << out.right(300).toStdString() << helper.readAllStandardError().toStdString();
    }

    // True once every thread of the process is stopped (a stop signal reaches them one after the other).
    static bool waitUntilStopped(pid_t pid, const QDeadlineTimer& deadline)
    {
        for (;;) {
            bool all = true;
            const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
            const QStringList ids = tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
            for (const QString& id : ids) {
                QFile stat(tasks.filePath(id + QStringLiteral("/stat")));
                if (!stat.open(QIODevice::ReadOnly))
                    continue; // a thread that has ended
                const QByteArray line = stat.readAll();
                // The state follows the parenthesised name, which may itself hold blanks and brackets.
                const qsizetype after = line.lastIndexOf(')');
                const char state = after >= 0 && after + 2 < line.size() ? line.at(after + 2) : '?';
                all = all && (state == 'T' || state == 't');
            }
            if (all && !ids.isEmpty())
                return true;
            if (ids.isEmpty() || deadline.hasExpired())
                return false;
            QThread::yieldCurrentThread();
        }
    }

    QByteArray contents(const QString& nativePath) const
    {
        QFile f(nativePath);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QStringList temporaryCopies(const QString& nativeFolder) const
    {
        return QDir(nativeFolder)
            .entryList(QDir::Files | QDir::Hidden | QDir::System)
            .filter(QRegularExpression(QStringLiteral("^\\.velmora-copy-")));
    }

    // Every file whole in at least one folder; the written ones never left theirs; every record's file there.
    // writersHeld: the writers held their files open through the whole run.
    void expectNothingLost(
        const QString& source, const QString& destination, bool temporaryCopiesAllowed, bool writersHeld = true)
    {
        const QString src = files(QStringLiteral("C/") + source);
        const QString dst = files(QStringLiteral("E/") + destination);
        for (int i = 0; i < kRecords; ++i) {
            SCOPED_TRACE(fileName(i).toStdString());
            const QByteArray here = contents(src + u'/' + fileName(i));
            const QByteArray there = contents(dst + u'/' + fileName(i));
            const bool inSource = QFile::exists(src + u'/' + fileName(i));
            const bool inDestination = QFile::exists(dst + u'/' + fileName(i));
            ASSERT_TRUE(inSource || inDestination) << "lost";
            if (kWritten.contains(i) && !writersHeld) {
                // Written to before this run, no longer open: moved or not, whole wherever it is.
                EXPECT_TRUE((inSource ? here : there).startsWith(original(i)));
                if (inSource && inDestination) {
                    EXPECT_TRUE(here.startsWith(there));
                }
                continue;
            }
            if (kWritten.contains(i)) {
                // Open for writing the whole time: it must never have been deleted, and it holds all that was
                // written; a copy, if one was made, is what it held at that moment.
                ASSERT_TRUE(inSource) << "a file open for writing was deleted";
                EXPECT_TRUE(here.startsWith(original(i)));
                if (inDestination) {
                    EXPECT_TRUE(here.startsWith(there));
                }
                continue;
            }
            if (inSource) {
                EXPECT_EQ(here, original(i));
            }
            if (inDestination) {
                EXPECT_EQ(there, original(i));
            }
        }
        for (const QJsonValue& v : list(QStringLiteral("records"))) {
            const QString asset = v.toObject().value(QLatin1String("asset")).toString();
            QString native = asset;
            native.replace(QStringLiteral("C:\\"), files(QStringLiteral("C/")));
            native.replace(QStringLiteral("E:\\"), files(QStringLiteral("E/")));
            native.replace(u'\\', u'/');
            EXPECT_TRUE(QFile::exists(native)) << "the record points at nothing: " << asset.toStdString();
        }
        if (!temporaryCopiesAllowed) {
            EXPECT_TRUE(temporaryCopies(dst).isEmpty()) << temporaryCopies(dst).join(u' ').toStdString();
        }
        EXPECT_TRUE(temporaryCopies(src).isEmpty()) << temporaryCopies(src).join(u' ').toStdString();
    }

    std::vector<std::unique_ptr<QProcess>> m_writers;
};

TEST_F(TransferKillTest, KilledAtAnyMomentLosesNoFileAndLeavesNoTemporaryCopy)
{
    // Across two file systems where a tmpfs can be mounted (as root); on one otherwise.
    velmora::testing::TmpfsMount otherDisk(256 * 1024 * 1024, files(QStringLiteral("E")));
    if (!otherDisk.available())
        RecordProperty("one_file_system", otherDisk.reason().toStdString());
    ASSERT_NO_FATAL_FAILURE(startHost());
    for (const int killAt : { 0, 1, 57, 120, 199 }) {
        SCOPED_TRACE(killAt);
        const QString source = QStringLiteral("Src%1").arg(killAt);
        const QString destination = QStringLiteral("Dst%1").arg(killAt);
        ASSERT_NO_FATAL_FAILURE(prepare(source, destination));
        ASSERT_NO_FATAL_FAILURE(runTransfer(destination, killAt));
        stopWriters();
        expectNothingLost(source, destination, false);
    }
    stopHost();
}

// Where the destination has no unnamed files, a copy killed half-way has a name; the run after it (the records
// still in the source, moved again) removes it, and moves the rest.
TEST_F(TransferKillTest, OnAFuseMountTheNextRunRemovesTheCopyAKillLeft)
{
    BindMount fuse(files(QStringLiteral("E")));
    if (!fuse.unavailable().isEmpty())
        GTEST_SKIP() << fuse.unavailable().toStdString();
    ASSERT_NO_FATAL_FAILURE(startHost());
    int leftByKills = 0;
    for (const int killAt : { 3, 60, 90, 130, 160 }) {
        SCOPED_TRACE(killAt);
        const QString source = QStringLiteral("Src%1").arg(killAt);
        const QString destination = QStringLiteral("Dst%1").arg(killAt);
        ASSERT_NO_FATAL_FAILURE(prepare(source, destination));
        ASSERT_NO_FATAL_FAILURE(runTransfer(destination, killAt, true));
        stopWriters();
        expectNothingLost(source, destination, true);
        // The kill lands inside a copy unless that copy ended between the look and the kill.
        const QStringList left = temporaryCopies(files(QStringLiteral("E/") + destination));
        EXPECT_LE(left.size(), 1) << left.join(u' ').toStdString();
        leftByKills += int(left.size());

        // The records whose files are still in the source, again.
        QStringList ids { QStringLiteral("select-records") };
        for (const QJsonValue& v : list(QStringLiteral("records")))
            if (v.toObject().value(QLatin1String("asset")).toString().startsWith(QStringLiteral("C:\\")))
                ids << QString::number(v.toObject().value(QLatin1String("id")).toInteger());
        ASSERT_GT(ids.size(), 1);
        ok(ids);
        ASSERT_NO_FATAL_FAILURE(runTransfer(destination, -1));
        expectNothingLost(source, destination, false, false);
        for (int i = 0; i < kRecords; ++i)
            EXPECT_TRUE(QFile::exists(files(QStringLiteral("E/") + destination + u'/' + fileName(i))))
                << fileName(i).toStdString();
    }
    RecordProperty("temporary_copies_left_by_kills", leftByKills);
    EXPECT_GT(leftByKills, 0) << "no kill landed inside a copy, so the removal was not shown";
    stopHost();
}

} // namespace
