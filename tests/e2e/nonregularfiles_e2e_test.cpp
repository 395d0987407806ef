// The real host and a named pipe, a socket and a device on its drives: cataloging them (alone, or in a folder)
// answers at once with the path named, and a second client is answered meanwhile. An open of a pipe without a
// writer would hold the host's one thread, and every client with it.

#include "e2ehost.h"
#include "support/nonregularfiles.h"

#include <QElapsedTimer>

namespace {

using namespace e2e;
using velmora::testing::BoundSocket;
using velmora::testing::makeFifo;

constexpr int kAnswerMs = 20000;

class NonRegularFilesE2e : public E2eTest
{
protected:
    void SetUp() override
    {
        E2eTest::SetUp();
        ASSERT_TRUE(QDir().mkpath(files(QStringLiteral("C/Drop"))));
        QFile map(files(QStringLiteral("drives")));
        ASSERT_TRUE(map.open(QIODevice::WriteOnly));
        map.write("C: " + QFile::encodeName(files(QStringLiteral("C"))) + "\nV: /dev\n");
        map.close();
        useDriveMap(files(QStringLiteral("drives")));
    }

    // A verb started without waiting, as a second client's would be.
    std::unique_ptr<QProcess> startVerb(const QStringList& args) const
    {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(m_env);
        p->setWorkingDirectory(files());
        p->start(
            QStringLiteral(VELMORA_BINARY), QStringList { QStringLiteral("--runtime-dir"), m_runtime.path() } + args);
        return p;
    }

    // Waits for a verb with a deadline; one that does not end is killed and reported.
    Result finishWithin(QProcess& p, int ms, const QString& what) const
    {
        Result r;
        if (!p.waitForFinished(ms)) {
            ADD_FAILURE() << what.toStdString() << " was not answered within " << ms << " ms";
            p.kill();
            p.waitForFinished();
            return r;
        }
        r.exitCode = p.exitCode();
        r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
        r.err = QString::fromLocal8Bit(p.readAllStandardError());
        return r;
    }
};

TEST_F(NonRegularFilesE2e, CatalogingAPipeASocketOrADeviceAnswersAtOnceAndOthersAreAnsweredMeanwhile)
{
    const QString drop = files(QStringLiteral("C/Drop"));
    ASSERT_EQ(makeFifo(drop + QStringLiteral("/pipe.jpg")), "");
    const BoundSocket sock(drop + QStringLiteral("/socket.jpg"));
    ASSERT_EQ(sock.failure(), "");
    {
        QFile plain(drop + QStringLiteral("/notes.txt"));
        ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
        plain.write("plain text\n");
    }
    ASSERT_NO_FATAL_FAILURE(startHost());
    ok({ QStringLiteral("create"), files(QStringLiteral("Special.vcat")) });

    struct Case
    {
        const char* path;
        const char* kind;
    };
    const Case cases[] = {
        { "C:\\Drop\\pipe.jpg", "a named pipe (FIFO)" },
        { "C:\\Drop\\socket.jpg", "a socket" },
        { "V:\\zero", "a device" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto cataloging = startVerb({ QStringLiteral("catalog"), QString::fromUtf8(c.path) });
        const auto second = startVerb({ QStringLiteral("catalogs"), QStringLiteral("--json") });
        const Result other = finishWithin(*second, kAnswerMs, QStringLiteral("the second client"));
        EXPECT_EQ(other.exitCode, 0) << other;
        const Result refused = finishWithin(*cataloging, kAnswerMs, QStringLiteral("the cataloging"));
        EXPECT_NE(refused.exitCode, 0) << refused;
        EXPECT_TRUE(refused.err.contains(
            QStringLiteral("%1 is %2, not a file").arg(QString::fromUtf8(c.path), QString::fromUtf8(c.kind))))
            << refused;
        EXPECT_TRUE(refused.err.contains(QStringLiteral("(error 75)"))) << refused;
    }

    // The folder: the plain file is cataloged, the others are listed by name among the problems.
    const auto folder = startVerb({ QStringLiteral("catalog"), QStringLiteral("--json"), QStringLiteral("C:\\Drop") });
    const Result walked = finishWithin(*folder, kAnswerMs, QStringLiteral("the folder's cataloging"));
    ASSERT_EQ(walked.exitCode, 0) << walked;
    const QJsonObject report = walked.array().first().toObject();
    EXPECT_EQ(report.value(QLatin1String("added")).toInt(), 1) << walked;
    const QStringList problems = stringsOf(report.value(QLatin1String("problems")));
    EXPECT_EQ(problems.filter(QStringLiteral("C:\\Drop\\pipe.jpg is a named pipe (FIFO), not a file")).size(), 1)
        << problems.join(u'\n').toStdString();
    EXPECT_EQ(problems.filter(QStringLiteral("C:\\Drop\\socket.jpg is a socket, not a file")).size(), 1)
        << problems.join(u'\n').toStdString();
    EXPECT_EQ(list(QStringLiteral("records")).size(), 1);
    stopHost();
}

} // namespace
