// Relocate Directory killed with SIGKILL in the middle of a move across file systems, against a real host process:
// every file is whole in at least one place, the records of the files that moved followed them but for the last
// batch, and the same move run again brings every file and every record to the new place.

#include "platform/writerprocess.h"
#include "support/qtprinting.h"
#include "support/seconddisk.h"

#include "automation/client.h"
#include "automation/runtimedir.h"
#include "common/hostobjects.h"
#include "platform/files.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <memory>

using namespace velmora;
namespace vt = velmora::testing;

namespace {

// The random kill moment is taken modulo this count, so it lies in 0 to 399, and the fixed moments
// must stay below it too. relative() pads numbers to three digits, which keeps the names even up
// to 1000 files.
constexpr int kFiles = 400;
// The records that may lag behind their files when a move is killed: the batch whose sources were just removed.
constexpr int kBatch = 64;

// The length grows by three bytes per file, so no two files share a content although the letter
// repeats every 26 files. File 0 is 4000 times 'a' and file 26 is 4078 times 'a'. A truncated copy
// or a mix-up of two files therefore fails the comparison.
QByteArray content(int i)
{
    return QByteArray(4000 + i * 3, char('a' + i % 26));
}

// File 150 becomes \d2\f150.txt, because 150 % 4 is 2. The leading separator lets the result be
// appended straight to a folder, and it gives the same text that assetsByFile() uses as its key.
QString relative(int i)
{
    return QStringLiteral("\\d%1\\f%2.txt").arg(i % 4).arg(i, 3, 10, QLatin1Char('0'));
}

// E: on a tmpfs of its own, or (with the parameter true) on a FUSE bind mount, which has no unnamed files.
class RelocateKillTest : public ::testing::TestWithParam<bool>
{
protected:
    // The file system behind E: has to be mounted before the host starts and looks at the drives.
    // A skip or a failed ASSERT returns from here without running the test body, but TearDown
    // still runs, so it must cope with a half-built fixture.
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        const QDir root(m_root.path());
        for (const char* sub : { "runtime", "state", "d", "e", "eback" })
            ASSERT_TRUE(root.mkpath(QString::fromLatin1(sub)));
        if (GetParam()) {
            // bindfs goes into the background once its mount stands, so the end of the started
            // process and its exit code tell whether e now shows the content of eback.
            QProcess bindfs;
            bindfs.start(QStringLiteral("bindfs"),
                { root.filePath(QStringLiteral("eback")), root.filePath(QStringLiteral("e")) });
            if (!bindfs.waitForStarted(30000))
                GTEST_SKIP() << "no FUSE here: bindfs cannot be started (install bindfs and fuse3)";
            bindfs.waitForFinished(30000);
            if (bindfs.exitCode() != 0)
                GTEST_SKIP() << "no FUSE here: bindfs cannot mount ("
                             << bindfs.readAllStandardError().trimmed().toStdString() << ")";
            // Set only after the mount succeeded, because TearDown unmounts whatever is named
            // here.
            m_fuse = root.filePath(QStringLiteral("e"));
        } else {
            m_disk = std::make_unique<vt::SecondDisk>(root.filePath(QStringLiteral("e")), "128m");
            if (!m_disk->unavailable().isEmpty())
                GTEST_SKIP() << m_disk->unavailable().toStdString();
        }
        m_drives = root.filePath(QStringLiteral("drives"));
        // The host and the helper are separate processes and get the drives from this file through
        // VELMORA_DRIVES. It holds one line per drive, with the native path in the file system's
        // own encoding.
        QFile f(m_drives);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("D: " + QFile::encodeName(root.filePath(QStringLiteral("d")))
            + "\nE: " + QFile::encodeName(root.filePath(QStringLiteral("e"))) + "\n");
        f.close();
        // The test's own view of the drives must match the file written above. Otherwise it would
        // check other folders than the ones the helper moves.
        platform::DriveMap map;
        map.addDrive(u'D', root.filePath(QStringLiteral("d")));
        map.addDrive(u'E', root.filePath(QStringLiteral("e")));
        m_files = std::make_unique<platform::Files>(map);
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("VELMORA_DRIVES"), m_drives);
        m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

        m_host.setProcessEnvironment(m_env);
        m_host.start(QStringLiteral(VELMORA_BINARY),
            { QStringLiteral("--runtime-dir"), runtime(), QStringLiteral("serve"), QStringLiteral("--state-dir"),
                root.filePath(QStringLiteral("state")) });
        ASSERT_TRUE(m_host.waitForStarted(30000));
        // The line may arrive in pieces, so output is collected until a line end is there. The
        // connector is created only after that, when the host has reported itself ready.
        QByteArray ready;
        while (!ready.contains('\n')) {
            ASSERT_TRUE(m_host.waitForReadyRead(60000)) << "the host did not get ready";
            ready += m_host.readAllStandardOutput();
        }
        m_connector = std::make_unique<automation::SocketConnector>(runtime());
        m_application = m_connector->createObject(automation::kApplicationProgId);
        m_catalog = common::Catalog(m_application
                                        ->call(automation::Member::named(QStringLiteral("CreateCatalog")),
                                            { automation::Variant(root.filePath(QStringLiteral("state/Kill.vcat"))) })
                                        .toObject());
    }

    void TearDown() override
    {
        // The catalog is let go before Quit and the application after it. Quit may throw when the
        // host is already gone, and that must not stop the rest of the cleanup.
        m_catalog = {};
        if (m_application) {
            try {
                m_application->call(automation::Member::named(QStringLiteral("Quit")));
            } catch (const automation::Error&) {
            }
            m_application.reset();
        }
        // A host that was not started is passed over. A running one gets 60 seconds to close by
        // itself before it is killed.
        if (m_host.state() != QProcess::NotRunning && !m_host.waitForFinished(60000)) {
            vt::killStarted(m_host);
            m_host.waitForFinished(30000);
        }
        if (!m_fuse.isEmpty())
            QProcess::execute(QStringLiteral("fusermount3"), { QStringLiteral("-u"), m_fuse });
    }

    QString runtime() const { return QDir(m_root.path()).filePath(QStringLiteral("runtime")); }
    QString native(const QString& windows) const { return m_files->toNative(windows); }
    bool exists(const QString& windows) const { return QFileInfo::exists(native(windows)); }
    // A file that cannot be opened gives a text that no content() equals, so it fails the
    // comparison and shows up readably in the message.
    QByteArray read(const QString& windows) const
    {
        QFile f(native(windows));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Looks for the mark of a temporary name anywhere in the path. The Hidden filter is needed
    // because a name that begins with a dot would otherwise be left out.
    QStringList temporaryFiles(const QString& windows) const
    {
        QStringList found;
        QDirIterator it(native(windows), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
            QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.contains(QLatin1String(".velmora-")))
                found << path;
        }
        return found;
    }

    // The asset of every record whose asset lies under folder (Windows text, letter case as written).
    QHash<QString, QString> assetsByFile(const QString& oldFolder, const QString& newFolder) const
    {
        const QJsonArray all = QJsonDocument::fromJson(
            m_catalog.callByName(QStringLiteral("RecordsJson"), { automation::Variant(QStringLiteral("all")) })
                .toString()
                .toUtf8())
                                   .array();
        // The key is the path below the folder, so one file has one key before and after its move.
        // D:\Job0\d1\f001.txt and E:\Archive0\d1\f001.txt are both found under \d1\f001.txt.
        // Records of earlier rounds lie under other folders and drop out.
        QHash<QString, QString> out;
        for (const QJsonValue& v : all) {
            const QString asset = v.toObject().value(QLatin1String("asset")).toString();
            for (const QString& folder : { oldFolder, newFolder })
                if (asset.startsWith(folder + u'\\'))
                    out.insert(asset.mid(folder.size()), asset);
        }
        return out;
    }

    // The runtime folder leads the helper to the host that is already running. EXPECT is used
    // because ASSERT cannot return from a function that has a result.
    QProcess& startHelper(QProcess& helper, const QString& from, const QString& to)
    {
        helper.setProcessEnvironment(m_env);
        helper.start(QStringLiteral(RELOCATEHELPER_BINARY), { runtime(), from, to });
        EXPECT_TRUE(helper.waitForStarted(30000));
        return helper;
    }

    // Declared first and so destroyed last, after the disk, the file access and the host process
    // that use folders below it.
    QTemporaryDir m_root;
    std::unique_ptr<vt::SecondDisk> m_disk;
    QString m_fuse; // the mount point, to unmount at the end
    QString m_drives;
    std::unique_ptr<platform::Files> m_files;
    QProcessEnvironment m_env;
    QProcess m_host;
    std::unique_ptr<automation::SocketConnector> m_connector;
    automation::DispatchPtr m_application;
    common::Catalog m_catalog;
};

TEST_P(RelocateKillTest, KilledMidMoveLeavesEveryFileWholeAndARunAgainRepointsEveryRecord)
{
    // The moments cover the start, the middle and the last file, and one more is drawn from the
    // clock. The seed goes into the trace so that a failing draw can be repeated.
    std::vector<int> moments { 1, 150, 321, 399 };
    const unsigned seed = unsigned(std::time(nullptr));
    std::srand(seed);
    moments.push_back(std::rand() % kFiles);
    int round = 0;
    for (const int killAt : moments) {
        SCOPED_TRACE("killed at file " + std::to_string(killAt) + " (seed " + std::to_string(seed) + ")");
        // Both names carry the same number, as only the second statement raises it. Each round
        // thus works in fresh folders, while the host and its catalog stay the same for all of
        // them.
        const QString from = QStringLiteral("D:\\Job%1").arg(round);
        const QString to = QStringLiteral("E:\\Archive%1").arg(round++);
        for (int i = 0; i < kFiles; ++i) {
            const QString path = native(from + relative(i));
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(content(i));
        }
        QDir().mkpath(native(to));
        m_catalog.catalogAsset(from);
        // Without a record for each file the count of lagging records below would mean nothing,
        // since a missing record yields an empty path and is not counted.
        ASSERT_EQ(assetsByFile(from, to).size(), kFiles);

        QProcess helper;
        startHelper(helper, from, to);
        // The line ends on both sides make the number match as a whole line: waiting for 1 must
        // not stop at 321.
        const QByteArray mark = '\n' + QByteArray::number(killAt) + '\n';
        QByteArray out;
        while (!out.contains(mark) && helper.state() == QProcess::Running)
            if (helper.waitForReadyRead(30000))
                out += helper.readAllStandardOutput();
        if (GetParam() && killAt % 2 == 1) {
            // Now and then while a copy has its temporary name.
            QElapsedTimer deadline;
            // This polls without a pause, since a temporary name may exist only briefly. It ends
            // when one is seen, when the helper has ended or after 30 seconds. Of the fixed
            // moments, 1, 321 and 399 come through here.
            deadline.start();
            while (temporaryFiles(to).isEmpty() && !helper.waitForFinished(0) && deadline.elapsed() < 30000) { }
        }
        // The helper must be gone before the folders are examined, or they could still change
        // between two checks.
        vt::killStarted(helper);
        helper.waitForFinished(30000);
        ASSERT_TRUE(out.contains(mark)) << out.right(300).toStdString();

        const QHash<QString, QString> afterKill = assetsByFile(from, to);
        int behind = 0;
        for (int i = 0; i < kFiles; ++i) {
            // Both places may hold the file, when it was copied but its original not yet removed.
            // Whichever copy exists must be complete.
            const bool here = exists(from + relative(i));
            const bool there = exists(to + relative(i));
            ASSERT_TRUE(here || there) << relative(i).toStdString() << " is lost";
            if (here) {
                EXPECT_EQ(read(from + relative(i)), content(i));
            }
            if (there) {
                EXPECT_EQ(read(to + relative(i)), content(i));
            }
            // A record whose file is only at the new place but that still points at the old one.
            behind += !here && afterKill.value(relative(i)).startsWith(from) ? 1 : 0;
        }
        // Only files whose original is gone are counted, so files the move had not reached do not
        // add to the number.
        EXPECT_LE(behind, kBatch) << "records were left behind by more than one batch";
        // Where the copies have names while they are written, a kill may leave one: the run again clears it.
        EXPECT_EQ(GetParam() ? temporaryFiles(from) : temporaryFiles(from) + temporaryFiles(to), QStringList());
        RecordProperty("records_behind_" + std::to_string(killAt), behind);
        RecordProperty("temporary_files_after_kill_" + std::to_string(killAt), int(temporaryFiles(to).size()));

        QProcess again;
        // The second run gets the same two folders and is left to finish. It meets files in three
        // states: moved, present on both sides, and untouched.
        startHelper(again, from, to);
        ASSERT_TRUE(again.waitForFinished(120000));
        const QByteArray said = again.readAllStandardOutput();
        EXPECT_TRUE(said.contains("box: Finished!\n")) << said.right(400).toStdString();
        const QHash<QString, QString> afterRun = assetsByFile(from, to);
        for (int i = 0; i < kFiles; ++i) {
            // A missing file or record fails here too, as read() then gives its marker and value()
            // an empty text.
            EXPECT_EQ(read(to + relative(i)), content(i)) << relative(i).toStdString();
            EXPECT_EQ(afterRun.value(relative(i)), to + relative(i));
        }
        EXPECT_EQ(temporaryFiles(from) + temporaryFiles(to), QStringList());
    }
}

// The parameter becomes the last part of the test's name, so a failure shows which file system it
// ran on.
INSTANTIATE_TEST_SUITE_P(OntoTmpfsAndFuse, RelocateKillTest, ::testing::Values(false, true),
    [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Fuse" : "Tmpfs"; });

} // namespace
