// The velmora command's own line: a mistake in the arguments of `serve` or `window` is named with its verb
// and the verb's usage before anything starts (even without a display), and the usage says that a verb may
// be left out.

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

namespace {

#ifdef VELMORA_BINARY

struct Finished
{
    int exitCode = -1;
    QString out;
    QString err;
};

// Without a display and without a Qt platform named: what is said first must not need one.
Finished velmora(const QStringList& args)
{
    QTemporaryDir state;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("VELMORA_STATE_DIR"), state.path());
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(VELMORA_BINARY), args);
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return { p.exitCode(), QString::fromLocal8Bit(p.readAllStandardOutput()),
        QString::fromLocal8Bit(p.readAllStandardError()) };
}

struct LineCase
{
    QStringList args;
    int exitCode;
    QString err; // the whole of standard error
};

TEST(VelmoraLine, AMistakeInServeOrWindowArgumentsNamesTheVerbAndItsUsage)
{
    const QString windowUsage = QStringLiteral("usage: velmora window [--state-dir DIR] [CATALOG...]\n");
    const QString serveUsage = QStringLiteral("usage: velmora serve [--state-dir DIR] [CATALOG...]\n");
    const std::vector<LineCase> cases = {
        { { QStringLiteral("window"), QStringLiteral("--bogus") }, 2,
            QStringLiteral("velmora: window: unknown option --bogus\n") + windowUsage },
        { { QStringLiteral("window"), QStringLiteral("a.vcat"), QStringLiteral("--state-dir") }, 2,
            QStringLiteral("velmora: window: --state-dir needs a folder\n") + windowUsage },
        { { QStringLiteral("serve"), QStringLiteral("--bogus") }, 2,
            QStringLiteral("velmora: serve: unknown option --bogus\n") + serveUsage },
        // A sound line without a display is refused for that reason, under the verb's name; the window's option
        // without the verb is the window's line too.
        { { QStringLiteral("window") }, 2,
            QStringLiteral("velmora: window needs a display: DISPLAY is not set; `velmora serve` runs the host "
                           "without one\n") },
        { { QStringLiteral("--state-dir"), QStringLiteral("/tmp") }, 2,
            QStringLiteral("velmora: window needs a display: DISPLAY is not set; `velmora serve` runs the host "
                           "without one\n") },
        { { QStringLiteral("--state-dir") }, 2,
            QStringLiteral("velmora: window: --state-dir needs a folder\n") + windowUsage },
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const Finished r = velmora(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.err.toStdString(), c.err.toStdString());
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    }
}

TEST(VelmoraLine, TheUsageLeavesTheVerbOptional)
{
    const Finished help = velmora({ QStringLiteral("--help") });
    EXPECT_EQ(help.exitCode, 0);
    const QStringList lines = help.out.split(u'\n');
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0].toStdString(), "usage: velmora [--runtime-dir DIR] [VERB [ARGS]]");
    EXPECT_TRUE(help.out.contains(QLatin1String("Without a verb velmora opens the catalog window")))
        << help.out.toStdString();
    EXPECT_TRUE(help.out.contains(QLatin1String("\n  window [--state-dir DIR] [CATALOG...]\n")))
        << help.out.toStdString();

    // An unknown verb is named, and the same usage follows.
    const Finished unknown = velmora({ QStringLiteral("frobnicate") });
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_TRUE(unknown.err.startsWith(
        QStringLiteral("velmora: unknown verb frobnicate\nusage: velmora [--runtime-dir DIR] [VERB [ARGS]]\n")))
        << unknown.err.toStdString();
}

// A catalog file name whose bytes are not valid text: refused with error 5, its bytes escaped in the message, and
// nothing made under another name. The bytes travel through the shell, which passes them as they are.
TEST(VelmoraLine, ACatalogNameThatIsNotValidTextIsRefused)
{
    QTemporaryDir state;
    QTemporaryDir here;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELMORA_STATE_DIR"), state.path());
    env.insert(QStringLiteral("VELMORA_RUNTIME_DIR"), state.path());
    for (const char* verb : { "create", "open" }) {
        SCOPED_TRACE(verb);
        QProcess p;
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(here.path());
        p.start(QStringLiteral("/bin/sh"),
            { QStringLiteral("-c"),
                QStringLiteral("exec \"$0\" %1 \"$(printf 'new\\377\\376.vcat')\"").arg(QLatin1String(verb)),
                QStringLiteral(VELMORA_BINARY) });
        ASSERT_TRUE(p.waitForFinished(30000));
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        EXPECT_NE(p.exitCode(), 0);
        EXPECT_TRUE(err.contains(QStringLiteral("new\\xFF\\xFE.vcat"))) << err.toStdString();
        EXPECT_TRUE(err.endsWith(QStringLiteral("(error 5)\n"))) << err.toStdString();
        EXPECT_TRUE(QDir(here.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    }
}

#endif

} // namespace

TEST(VelmoraLine, TheJournalVerbsAreInTheUsageAndRefuseAMalformedLineBeforeAskingTheHost)
{
    const Finished help = velmora({ QStringLiteral("--help") });
    EXPECT_TRUE(help.out.contains(QLatin1String("\n  history [--json]"))) << help.out.toStdString();
    EXPECT_TRUE(help.out.contains(QLatin1String("\n  undo [--json] [--restore-records|--leave-deleted] [RUN]")))
        << help.out.toStdString();
    const QString undoUsage
        = QStringLiteral("usage: velmora undo [--json] [--restore-records|--leave-deleted] [RUN]  (the newest "
                         "undoable run by default)\n");
    const std::vector<LineCase> cases = {
        { { QStringLiteral("undo"), QStringLiteral("seven") }, 2,
            QStringLiteral("velmora: undo: seven is not a run number\n") + undoUsage },
        { { QStringLiteral("undo"), QStringLiteral("--restore-records"), QStringLiteral("--leave-deleted") }, 2,
            QStringLiteral("velmora: undo: --restore-records and --leave-deleted exclude each other\n") + undoUsage },
        { { QStringLiteral("undo"), QStringLiteral("1"), QStringLiteral("2") }, 2,
            QStringLiteral("velmora: undo: undo takes at most one run number\n") + undoUsage },
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const Finished r = velmora(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.err.toStdString(), c.err.toStdString());
    }
}
