// Link Launcher and Today Tagger run as their users run them, against the real host.

#include "e2ehost.h"
#include "support/nonregularfiles.h"

#include <QDate>
#include <QElapsedTimer>
#include <QLocale>
#include <QRegularExpression>
#include <QThread>

#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace e2e;
using velmora::testing::makeFifo;

#ifdef LINKLAUNCHER_BINARY
TEST_F(E2eTest, LinkLauncherHandsTheNotesAddressToTheDesktopsHandler)
{
    QHash<QString, qint64> idOf;
    ASSERT_NO_FATAL_FAILURE(serveDemo(idOf));
    // The desktop's handler, replaced by one that writes down what it was given.
    const QString bin = files(QStringLiteral("bin"));
    const QString opened = files(QStringLiteral("opened.txt"));
    ASSERT_TRUE(QDir().mkpath(bin));
    {
        QFile handler(bin + QStringLiteral("/xdg-open"));
        ASSERT_TRUE(handler.open(QIODevice::WriteOnly));
        handler.write("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + QFile::encodeName(opened) + "'\n");
        handler.close();
        handler.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    m_env.insert(QStringLiteral("PATH"), bin + QLatin1Char(':') + m_env.value(QStringLiteral("PATH")));

    ok({ QStringLiteral("select-records"), QString::number(idOf.value(QStringLiteral("Harbor.png"))) });
    const Result run = tool(QStringLiteral(LINKLAUNCHER_BINARY));
    EXPECT_EQ(run.exitCode, 0) << run;

    // The tool need not wait for its handler to end; the shell makes the file before printf writes to it, so the
    // whole text is what is waited for.
    const auto openedText = [&opened] {
        QFile written(opened);
        return written.open(QIODevice::ReadOnly) ? QString::fromUtf8(written.readAll()) : QString();
    };
    QElapsedTimer clock;
    clock.start();
    while (!openedText().endsWith(QLatin1String("harbor\n")) && clock.elapsed() < 10000)
        QThread::msleep(20);
    EXPECT_EQ(openedText(), QStringLiteral("1\nhttps://example.org/harbor\n")) << "the handler was not started";
    stopHost();
}

// A fresh machine has no handler, and a handler may fail: either way the tool shows no box (the shell's open shows
// none) but says so on standard error, in one line that names the address and what went wrong.
TEST_F(E2eTest, LinkLauncherSaysOnStandardErrorWhenNoHandlerOpensTheAddress)
{
    QHash<QString, qint64> idOf;
    ASSERT_NO_FATAL_FAILURE(serveDemo(idOf));
    ok({ QStringLiteral("select-records"), QString::number(idOf.value(QStringLiteral("Harbor.png"))) });
    const QString bin = files(QStringLiteral("bin"));
    ASSERT_TRUE(QDir().mkpath(bin));
    const QString path = m_env.value(QStringLiteral("PATH"));
    const auto toolsLines = [](const QString& err) {
        QStringList lines;
        for (const QString& line : err.split(u'\n'))
            if (line.startsWith(QStringLiteral("LinkLauncher:")))
                lines << line;
        return lines;
    };

    // Nothing on the path opens addresses.
    m_env.insert(QStringLiteral("PATH"), bin);
    Result run = tool(QStringLiteral(LINKLAUNCHER_BINARY));
    EXPECT_EQ(run.exitCode, 0) << run;
    EXPECT_EQ(toolsLines(run.err),
        QStringList { QStringLiteral("LinkLauncher: could not open https://example.org/harbor: no program to open web "
                                     "addresses is installed (xdg-open, of the xdg-utils package)") })
        << run;

    // A handler that finds no browser, and says so in two lines of its own.
    {
        QFile handler(bin + QStringLiteral("/xdg-open"));
        ASSERT_TRUE(handler.open(QIODevice::WriteOnly));
        handler.write("#!/bin/sh\necho 'looking for a browser' >&2\n"
                      "echo \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n");
        handler.close();
        handler.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    m_env.insert(QStringLiteral("PATH"), bin + QLatin1Char(':') + path);
    run = tool(QStringLiteral(LINKLAUNCHER_BINARY));
    EXPECT_EQ(run.exitCode, 0) << run;
    EXPECT_EQ(toolsLines(run.err),
        QStringList {
            QStringLiteral("LinkLauncher: could not open https://example.org/harbor: xdg-open ended with code "
                           "3: xdg-open: no method available for opening 'https://example.org/harbor'") })
        << run;

    // A handler that stays, as a browser started in the foreground does: the tool ends and leaves it running.
    const QString fifo = files(QStringLiteral("go-on"));
    const QString done = files(QStringLiteral("done.txt"));
    ASSERT_EQ(makeFifo(fifo, 0600), "");
    {
        QFile handler(bin + QStringLiteral("/xdg-open"));
        ASSERT_TRUE(handler.open(QIODevice::WriteOnly | QIODevice::Truncate));
        handler.write("#!/bin/sh\nread line < '" + QFile::encodeName(fifo) + "'\necho \"$1\" > '"
            + QFile::encodeName(done) + "'\n");
    }
    run = tool(QStringLiteral(LINKLAUNCHER_BINARY));
    EXPECT_EQ(run.exitCode, 0) << run;
    EXPECT_TRUE(toolsLines(run.err).isEmpty()) << run;
    {
        // Opening the FIFO for writing succeeds only while the handler holds it open for reading.
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
        ASSERT_GE(fd, 0) << "the handler is gone";
        ASSERT_EQ(::write(fd, "\n", 1), 1);
        ::close(fd);
    }
    // The shell makes the file before its echo writes the line: the whole line is what is waited for.
    const auto doneText = [&done] {
        QFile written(done);
        return written.open(QIODevice::ReadOnly) ? written.readAll() : QByteArray();
    };
    QElapsedTimer clock;
    clock.start();
    while (!doneText().endsWith('\n') && clock.elapsed() < 10000)
        QThread::msleep(20);
    EXPECT_EQ(doneText(), QByteArray("https://example.org/harbor\n")) << "the handler did not go on";
    stopHost();
}
#endif

#ifdef TODAYTAGGER_BINARY
TEST_F(E2eTest, TodayTaggerAddsTheDateAndTimeAsACategoryInTheSystemsRegionalForm)
{
    QHash<QString, qint64> idOf;
    ASSERT_NO_FATAL_FAILURE(serveDemo(idOf));
    m_env.insert(QStringLiteral("LANG"), QStringLiteral("de_DE.UTF-8"));
    m_env.insert(QStringLiteral("LC_ALL"), QStringLiteral("de_DE.UTF-8"));
    m_env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    const QDate before = QDateTime::currentDateTimeUtc().date();
    const Result run = tool(QStringLiteral(TODAYTAGGER_BINARY));
    EXPECT_EQ(run.exitCode, 0) << run;
    const QDate after = QDateTime::currentDateTimeUtc().date();

    // "Dienstag, 22. Dezember 2026 15:04:05": the German long date, a blank, the long time without a zone.
    const QLocale german(QLocale::German, QLocale::Germany);
    QStringList added;
    for (const QJsonValue& v : list(QStringLiteral("categories"))) {
        const QString name = v.toObject().value(QLatin1String("name")).toString();
        const bool today = name.startsWith(german.toString(before, QLocale::LongFormat) + QLatin1Char(' '))
            || name.startsWith(german.toString(after, QLocale::LongFormat) + QLatin1Char(' '));
        if (today)
            added << name;
    }
    ASSERT_EQ(added.size(), 1) << "categories now: " << list(QStringLiteral("categories")).size();
    EXPECT_TRUE(QRegularExpression(QStringLiteral(" \\d\\d:\\d\\d:\\d\\d$")).match(added.first()).hasMatch())
        << added.first().toStdString();
    stopHost();
}
#endif

} // namespace
