// The host's catalog window on a private X display, driven from the keyboard by xdotool as a person drives it,
// with the real tools started from its Tools menu: two records and two categories selected in the window are
// classified by Batch Classifier; a sample selected in the window is relinked by Relink Moved Assets; the records
// Lookalike Search finds are what the window then shows.

#include "e2ehost.h"
#include "xperson.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>

namespace e2e {
namespace {

class HostWindowE2eTest : public WindowE2eTest
{
protected:
    // `velmora window` on the person's display, on the demo catalog; waits for its ready line.
    void startWindowHost()
    {
        const QString demo = files(QStringLiteral("demo"));
        ASSERT_EQ(velmora({ QStringLiteral("make-demo"), demo }).exitCode, 0);
        useDriveMap(demo + QStringLiteral("/drives"));
        QProcessEnvironment env = m_env;
        env.insert(QStringLiteral("DISPLAY"), person.display());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_host = std::make_unique<QProcess>();
        m_host->setProcessEnvironment(env);
        m_host->setWorkingDirectory(m_files.path());
        m_host->start(QStringLiteral(VELMORA_BINARY),
            { QStringLiteral("--runtime-dir"), m_runtime.path(), QStringLiteral("window"),
                QStringLiteral("--state-dir"), m_state.path(), demo + QStringLiteral("/Demo.vcat") });
        awaitServing();
    }

    // Where a tool stands in the Tools menu, which lists the suite's tools by title.
    static int menuPlace(const QString& program)
    {
        QStringList titles;
        QString wanted;
        static const QRegularExpression wordStart(QStringLiteral("([a-z])([A-Z])"));
        for (QString name : QString::fromUtf8(VELMORA_TOOL_NAMES).split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
            const bool isIt = name == program;
            name.replace(wordStart, QStringLiteral("\\1 \\2"));
            titles << name;
            if (isIt)
                wanted = name;
        }
        std::stable_sort(titles.begin(), titles.end(),
            [](const QString& a, const QString& b) { return a.localeAwareCompare(b) < 0; });
        return int(titles.indexOf(wanted));
    }

    QJsonObject selection() const
    {
        return ok({ QStringLiteral("selection"), QStringLiteral("--json") }).json().object();
    }

    QStringList selectedNames() const { return namesOf(selection().value(QLatin1String("records")).toArray()); }

    // Starts a tool from the window's Tools menu, from the keyboard.
    void startFromToolsMenu(const QString& window, const QString& program)
    {
        const int place = menuPlace(program);
        ASSERT_GE(place, 0) << program.toStdString() << " is not one of the suite's tools";
        QStringList keys { QStringLiteral("alt+t") };
        for (int i = 0; i < place; ++i)
            keys << QStringLiteral("Down");
        keys << QStringLiteral("Return");
        person.keys(window, keys);
    }
};

#ifdef BATCHCLASSIFIER_BINARY

TEST_F(HostWindowE2eTest, RecordsAndCategoriesSelectedInTheWindowAreClassifiedByBatchClassifierFromItsToolsMenu)
{
    ASSERT_NO_FATAL_FAILURE(startWindowHost());
    const QString window = person.waitForWindow(QStringLiteral("Demo - Velmora"));
    ASSERT_FALSE(window.isEmpty()) << "the catalog window did not show";

    // The desktop entry's StartupWMClass is the window's class, so that a launcher and a task bar match them.
    QFile entry(qEnvironmentVariable("VELMORA_TEST_BINARY_DIR") + QStringLiteral("/velmora.desktop.in"));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly)) << entry.fileName().toStdString();
    const QRegularExpressionMatch wmClass
        = QRegularExpression(QStringLiteral("\nStartupWMClass=([^\n]+)\n")).match(QString::fromUtf8(entry.readAll()));
    ASSERT_TRUE(wmClass.hasMatch());
    QString ofClass;
    ASSERT_TRUE(person.xdotool({ QStringLiteral("search"), QStringLiteral("--class"),
                                   QLatin1Char('^') + XPerson::posixEscaped(wmClass.captured(1)) + QLatin1Char('$') },
        &ofClass));
    EXPECT_TRUE(ofClass.split(QLatin1Char('\n'), Qt::SkipEmptyParts).contains(window))
        << "no window of class " << wmClass.captured(1).toStdString();

    // Records: the third (Harbor.png), then the fifth (Poster.eps) added with ctrl+space. Categories, after Tab:
    // the seventh item of the tree (Seasons\Autumn), then the eighth (Print) added.
    QStringList keys { QStringLiteral("Home"), QStringLiteral("Down"), QStringLiteral("Down"),
        QStringLiteral("ctrl+Down"), QStringLiteral("ctrl+Down"), QStringLiteral("ctrl+space"), QStringLiteral("Tab"),
        QStringLiteral("Home") };
    for (int i = 0; i < 6; ++i)
        keys << QStringLiteral("Down");
    keys << QStringLiteral("ctrl+Down") << QStringLiteral("ctrl+space");
    const auto pathsOf = [](const QJsonObject& selection) {
        QStringList paths;
        for (const QJsonValue& v : selection.value(QLatin1String("categories")).toArray())
            paths << v.toObject().value(QLatin1String("path")).toString();
        return paths;
    };
    QJsonObject chosen;
    person.keys(window, keys, QStringLiteral("two records and two categories selected in the window"), [&] {
        chosen = selection();
        return namesOf(chosen.value(QLatin1String("records")).toArray()).size() == 2 && pathsOf(chosen).size() == 2;
    });
    EXPECT_EQ(namesOf(chosen.value(QLatin1String("records")).toArray()),
        (QStringList { QStringLiteral("Harbor.png"), QStringLiteral("Poster.eps") }));
    EXPECT_EQ(pathsOf(chosen), (QStringList { QStringLiteral(R"(Seasons\Autumn)"), QStringLiteral("Print") }));

    ASSERT_NO_FATAL_FAILURE(startFromToolsMenu(window, QStringLiteral("BatchClassifier")));

    // The tool runs as a process of its own against this host; its changes are in the host when it is done.
    bool classified = false;
    for (int i = 0; i < 300 && !classified; ++i) {
        const QJsonArray records = list(QStringLiteral("records"));
        classified = true;
        for (const QString& name : { QStringLiteral("Harbor.png"), QStringLiteral("Poster.eps") }) {
            const QStringList categories = stringsOf(byName(records, name).value(QLatin1String("categories")));
            classified &= categories.contains(QStringLiteral(R"(Seasons\Autumn)"))
                && categories.contains(QStringLiteral("Print"));
        }
        if (!classified)
            QThread::msleep(100);
    }
    EXPECT_TRUE(classified) << "Batch Classifier did not classify the records selected in the window";
    const QStringList sunset = stringsOf(
        byName(list(QStringLiteral("records")), QStringLiteral("Sunset.jpg")).value(QLatin1String("categories")));
    EXPECT_FALSE(sunset.contains(QStringLiteral("Print")));

    // Closing the window ends the host as Quit does.
    person.keys(window, { QStringLiteral("ctrl+q") });
    waitForHostExit();
}
#endif

#ifdef RELINKMOVEDASSETS_BINARY
TEST_F(HostWindowE2eTest, RelinkMovedAssetsFromTheToolsMenuRepointsTheRecordsOfTheSampleSelectedInTheWindow)
{
    ASSERT_NO_FATAL_FAILURE(startWindowHost());
    const QString window = person.waitForWindow(QStringLiteral("Demo - Velmora"));
    ASSERT_FALSE(window.isEmpty()) << "the catalog window did not show";
    // The pictures were moved on disk into the archive; the catalog still names the old folder.
    QDir demo(files(QStringLiteral("demo/C/Demo")));
    ASSERT_TRUE(demo.mkpath(QStringLiteral("Archive")));
    ASSERT_TRUE(demo.rename(QStringLiteral("Pictures"), QStringLiteral("Archive/Pictures")));

    // The sample: the third record, Harbor.png.
    ASSERT_TRUE(person.keys(window, { QStringLiteral("Home"), QStringLiteral("Down"), QStringLiteral("Down") },
        QStringLiteral("Harbor.png selected in the window"),
        [&] { return selectedNames() == QStringList { QStringLiteral("Harbor.png") }; }));
    ASSERT_NO_FATAL_FAILURE(startFromToolsMenu(window, QStringLiteral("RelinkMovedAssets")));

    // The tool asks where the sample's file is now, then shows what it will do.
    const QString where = person.waitForWindow(QStringLiteral("Where is the asset now?"), XPerson::Shown::Only);
    ASSERT_FALSE(where.isEmpty()) << "Relink Moved Assets did not ask for the sample's new place";
    person.keys(where, { QStringLiteral("ctrl+a") });
    person.type(where, demo.filePath(QStringLiteral("Archive/Pictures/Harbor.png")));
    ASSERT_TRUE(person.pressReturnUntilGone(where));
    const QString relink = person.waitForWindow(QStringLiteral("Relink Moved Assets"), XPerson::Shown::Only);
    ASSERT_FALSE(relink.isEmpty()) << "the Relink Moved Assets window did not show";
    // Two access keys share the n ("&new location", "Check &now"): the first press leads to the button.
    person.keys(relink, { QStringLiteral("alt+n"), QStringLiteral("space") });

    // Every record of the old folder is re-pointed, since each file is at the new place; the rest stay.
    const QString harbor = QStringLiteral(R"(C:\Demo\Archive\Pictures\Harbor.png)");
    QJsonArray records;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 60000) {
        records = list(QStringLiteral("records"));
        if (byName(records, QStringLiteral("Forest.bmp"))
                .value(QLatin1String("asset"))
                .toString()
                .contains(QLatin1String("Archive")))
            break;
        QThread::msleep(200);
    }
    auto assetOf = [&](const QString& name) {
        return byName(records, name).value(QLatin1String("asset")).toString().toStdString();
    };
    EXPECT_EQ(assetOf(QStringLiteral("Harbor.png")), harbor.toStdString());
    for (const QString& name :
        { QStringLiteral("Sunset.jpg"), QStringLiteral("Sunset small.jpg"), QStringLiteral("Forest.bmp") })
        EXPECT_EQ(assetOf(name), (QStringLiteral(R"(C:\Demo\Archive\Pictures\)") + name).toStdString());
    EXPECT_EQ(assetOf(QStringLiteral("Poster.eps")), R"(C:\Demo\Separations\Poster.eps)");

    person.keys(relink, { QStringLiteral("alt+o") });
    EXPECT_TRUE(person.waitForWindowGone(QStringLiteral("Relink Moved Assets"))) << "Relink Moved Assets did not close";
    person.keys(window, { QStringLiteral("ctrl+q") });
    waitForHostExit();
}
#endif

#ifdef LOOKALIKESEARCH_BINARY
TEST_F(HostWindowE2eTest, LookalikeSearchFromTheToolsMenuLeavesTheWindowShowingTheRecordsItFound)
{
    ASSERT_NO_FATAL_FAILURE(startWindowHost());
    const QString window = person.waitForWindow(QStringLiteral("Demo - Velmora"));
    ASSERT_FALSE(window.isEmpty()) << "the catalog window did not show";
    // The first record; Home alone would only move the current row, which the list already has.
    ASSERT_TRUE(person.keys(window, { QStringLiteral("End"), QStringLiteral("Home") },
        QStringLiteral("Sunset.jpg selected in the window"),
        [&] { return selectedNames() == QStringList { QStringLiteral("Sunset.jpg") }; }));
    ASSERT_NO_FATAL_FAILURE(startFromToolsMenu(window, QStringLiteral("LookalikeSearch")));

    // The tool's search leaves the records it found as the catalog's current ones; only then may the person
    // touch the window's selection again, which the tool reads as its sample.
    const QStringList found { QStringLiteral("Sunset small.jpg"), QStringLiteral("Sunset.jpg") };
    QStringList current;
    person.waitUntil(QStringLiteral("the records Lookalike Search found as the catalog's current records"), [&] {
        current = namesOf(list(QStringLiteral("records")));
        current.sort();
        return current == found;
    });
    // What the window shows, told through the host: ctrl+a there selects every record the window lists. Pressed
    // while the window still lists all five, the host takes only the two still shown. Home first, so that a
    // second ctrl+a changes the selection again where the first found every row selected.
    QStringList shown;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 60000) {
        person.keys(window, { QStringLiteral("Home"), QStringLiteral("ctrl+a") });
        person.settle(window);
        shown = selectedNames();
        shown.sort();
        if (shown == found)
            break;
    }
    EXPECT_EQ(shown.join(QLatin1String(", ")).toStdString(), found.join(QLatin1String(", ")).toStdString())
        << "the window does not show the records Lookalike Search found; the display's windows:\n"
        << person.windowList().toStdString() << person.screenshot().toStdString();
    EXPECT_EQ(current.join(QLatin1String(", ")).toStdString(), found.join(QLatin1String(", ")).toStdString());

    person.keys(window, { QStringLiteral("ctrl+q") });
    waitForHostExit();
}
#endif

} // namespace
} // namespace e2e
