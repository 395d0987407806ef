// Drop Watch as its user runs it: the real program on a private X server, typed into with xdotool as a person
// would type, against a real host; files copied into the watched folder end up as records.

#include "e2ehost.h"

#include <QDeadlineTimer>
#include <QThread>

namespace {

using namespace e2e;

#ifdef DROPWATCH_BINARY

constexpr int kSettleMs = 60000;

// A private X server on a display number of its own choosing, stopped by its pid.
class PrivateDisplay
{
public:
    PrivateDisplay()
    {
        m_server.setProgram(QStringLiteral("Xvfb"));
        m_server.setArguments({ QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
            QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp") });
        m_server.start();
        if (!m_server.waitForStarted(kProcessTimeoutMs))
            return;
        QByteArray out;
        while (!out.contains('\n') && m_server.waitForReadyRead(kProcessTimeoutMs))
            out += m_server.readAllStandardOutput();
        bool ok = false;
        const int number = out.trimmed().toInt(&ok);
        if (ok)
            m_display = QStringLiteral(":%1").arg(number);
    }
    ~PrivateDisplay()
    {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            if (!m_server.waitForFinished(kProcessTimeoutMs))
                m_server.kill();
            m_server.waitForFinished();
        }
    }
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    const QString& display() const { return m_display; }

private:
    QProcess m_server;
    QString m_display;
};

class DropWatchE2e : public E2eTest
{
protected:
    // xdotool on the private display; the output, or empty after a failure (which fails the test).
    QString xdotool(const QString& display, const QStringList& args)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("xdotool"), args);
        if (!p.waitForFinished(30000)) {
            p.kill();
            p.waitForFinished();
            ADD_FAILURE() << "xdotool " << args.join(u' ').toStdString() << " did not finish";
            return {};
        }
        EXPECT_EQ(p.exitCode(), 0) << "xdotool " << args.join(u' ').toStdString() << ": "
                                   << p.readAllStandardError().toStdString();
        return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    }

    QStringList recordAssets()
    {
        QStringList assets;
        for (const QJsonValue& v : list(QStringLiteral("records")))
            assets << v.toObject().value(QLatin1String("asset")).toString();
        assets.sort();
        return assets;
    }
};

TEST_F(DropWatchE2e, CatalogsWhatIsCopiedIntoTheWatchedFolder)
{
    ASSERT_TRUE(QDir().mkpath(files(QStringLiteral("c/Drop"))));
    QFile map(files(QStringLiteral("drives")));
    ASSERT_TRUE(map.open(QIODevice::WriteOnly));
    map.write("C: " + QFile::encodeName(files(QStringLiteral("c"))) + "\n");
    map.close();
    useDriveMap(files(QStringLiteral("drives")));
    ASSERT_NO_FATAL_FAILURE(startHost());
    ok({ QStringLiteral("create"), files(QStringLiteral("Drops.vcat")) });
    ok({ QStringLiteral("set"), QStringLiteral("ExcludeDamagedAssets"), QStringLiteral("True") });

    PrivateDisplay display;
    ASSERT_FALSE(display.display().isEmpty()) << "Xvfb did not start (scripts/setup.sh installs it)";
    QProcess tool;
    QProcessEnvironment env = m_env;
    env.insert(QStringLiteral("VELMORA_RUNTIME_DIR"), m_runtime.path());
    env.insert(QStringLiteral("DISPLAY"), display.display());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // On X, Qt looks for a session bus that this display does not have; libdbus keeps the buffer of that failed
    // attempt to the end. Not ours to mend: the sanitizer run is told to let that one library's leak pass.
    QFile suppressions(files(QStringLiteral("lsan.supp")));
    ASSERT_TRUE(suppressions.open(QIODevice::WriteOnly));
    suppressions.write("leak:libdbus-1.so\n");
    suppressions.close();
    env.insert(QStringLiteral("LSAN_OPTIONS"), QStringLiteral("suppressions=") + suppressions.fileName());
    tool.setProcessEnvironment(env);
    tool.setWorkingDirectory(files());
    tool.start(QStringLiteral(DROPWATCH_BINARY), QStringList());
    ASSERT_TRUE(tool.waitForStarted(kProcessTimeoutMs));

    // The person types the folder and one second between checks, and presses Start.
    const QString window = xdotool(display.display(),
        { QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
            QStringLiteral("^Drop Watch - idle$") })
                               .section(u'\n', 0, 0);
    ASSERT_FALSE(window.isEmpty());
    xdotool(display.display(), { QStringLiteral("windowfocus"), QStringLiteral("--sync"), window });
    xdotool(display.display(), { QStringLiteral("key"), QStringLiteral("alt+f") });
    xdotool(display.display(),
        { QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("10"), QStringLiteral("C:\\Drop") });
    xdotool(display.display(), { QStringLiteral("key"), QStringLiteral("alt+n"), QStringLiteral("ctrl+a") });
    xdotool(display.display(), { QStringLiteral("type"), QStringLiteral("1") });
    xdotool(display.display(), { QStringLiteral("key"), QStringLiteral("alt+s") });
    QThread::msleep(300); // let Start take its reference stamp before anything arrives

    // Copies arrive: two pictures and a text file, each written in pieces as a copy writes it.
    const QImage picture = QImage(640, 480, QImage::Format_RGB32);
    for (int i = 0; i < 3; ++i) {
        QImage p = picture;
        p.fill(QColor::fromHsv(i * 100, 200, 200));
        if (i < 2)
            ASSERT_TRUE(p.save(files(QStringLiteral("c/Drop/picture%1.png").arg(i))));
        else {
            QFile text(files(QStringLiteral("c/Drop/notes.txt")));
            ASSERT_TRUE(text.open(QIODevice::WriteOnly));
            text.write("first half, ");
            text.flush();
            QThread::msleep(1500);
            text.write("second half\n");
        }
    }
    const QStringList expected { QStringLiteral("C:\\Drop\\notes.txt"), QStringLiteral("C:\\Drop\\picture0.png"),
        QStringLiteral("C:\\Drop\\picture1.png") };
    QDeadlineTimer deadline(kSettleMs);
    QStringList seen;
    while (!deadline.hasExpired()) {
        seen = recordAssets();
        if (seen == expected)
            break;
        QThread::msleep(250);
    }
    EXPECT_EQ(seen, expected);
    const QJsonObject options = ok({ QStringLiteral("settings"), QStringLiteral("--json") })
                                    .json()
                                    .object()
                                    .value(QLatin1String("catalogingOptions"))
                                    .toObject();
    EXPECT_EQ(options.value(QLatin1String("ExcludedAssets")).toString(), QString());
    EXPECT_EQ(options.value(QLatin1String("AddDuplicateAssets")).toBool(), false);
    // Each file once, however many checks passed it.
    EXPECT_EQ(list(QStringLiteral("records")).size(), 3);

    // Stop, then Close: the program ends.
    xdotool(display.display(), { QStringLiteral("windowfocus"), QStringLiteral("--sync"), window });
    xdotool(display.display(), { QStringLiteral("key"), QStringLiteral("alt+p") });
    xdotool(display.display(), { QStringLiteral("key"), QStringLiteral("alt+c") });
    if (!tool.waitForFinished(30000)) {
        ADD_FAILURE() << "Drop Watch did not end at Close: " << tool.readAllStandardError().toStdString();
        tool.kill();
        tool.waitForFinished();
    }
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    stopHost();
}

#endif

} // namespace
