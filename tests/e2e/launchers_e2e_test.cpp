// Link Launcher and Today Tagger run as their users run them, against the real host.

#include "e2ehost.h"

#include <QDate>
#include <QElapsedTimer>
#include <QLocale>
#include <QRegularExpression>
#include <QThread>

namespace {

using namespace e2e;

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
        // The argument count is written before the arguments, so an address split in two or joined
        // by an option fails the comparison: one address gives "1", then the address on its own
        // line.
        handler.write("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + QFile::encodeName(opened) + "'\n");
        handler.close();
        // Without the execute bit the PATH search would pass over this script and reach the
        // desktop's real handler.
        handler.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // Put in front so that it wins over the installed handler. The host is already running and
    // keeps its old PATH; tool() copies m_env at each start.
    m_env.insert(QStringLiteral("PATH"), bin + QLatin1Char(':') + m_env.value(QStringLiteral("PATH")));

    ok({ QStringLiteral("select-records"), QString::number(idOf.value(QStringLiteral("Harbor.png"))) });
    const Result run = tool(QStringLiteral(LINKLAUNCHER_BINARY));
    EXPECT_EQ(run.exitCode, 0) << run;

    // The handler starts detached; give it a moment to write.
    QFile written(opened);
    QElapsedTimer clock;
    clock.start();
    while (!written.exists() && clock.elapsed() < 10000)
        QThread::msleep(20);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly)) << "the handler was not started";
    EXPECT_EQ(QString::fromUtf8(written.readAll()), QStringLiteral("1\nhttps://example.org/harbor\n"));
    stopHost();
}
#endif

#ifdef TODAYTAGGER_BINARY
TEST_F(E2eTest, TodayTaggerAddsTheDateAndTimeAsACategoryInTheSystemsRegionalForm)
{
    QHash<QString, qint64> idOf;
    ASSERT_NO_FATAL_FAILURE(serveDemo(idOf));
    // Set after the host has started, so the tool and the later verbs get the German locale but
    // the host does not. LC_ALL overrides any other LC_ variable inherited from the system.
    m_env.insert(QStringLiteral("LANG"), QStringLiteral("de_DE.UTF-8"));
    m_env.insert(QStringLiteral("LC_ALL"), QStringLiteral("de_DE.UTF-8"));
    m_env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    // The date is taken on both sides of the run, in UTC like the tool's TZ. A run that starts at
    // 23:59:59 on the 22nd may tag the 23rd, which then matches the second date.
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
    // Zero means no tag in the German form, two a doubled one. It must be fatal because first()
    // below needs an element.
    ASSERT_EQ(added.size(), 1) << "categories now: " << list(QStringLiteral("categories")).size();
    EXPECT_TRUE(QRegularExpression(QStringLiteral(" \\d\\d:\\d\\d:\\d\\d$")).match(added.first()).hasMatch())
        << added.first().toStdString();
    stopHost();
}
#endif

} // namespace
