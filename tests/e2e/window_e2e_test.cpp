// The host's catalog window on a private X display, driven from the keyboard by xdotool as a person drives it:
// two records and two categories selected in the window reach the host as its selection, and Batch Classifier
// started from the window's Tools menu classifies them.

#include "e2ehost.h"
#include "xperson.h"

#include <QRegularExpression>
#include <QThread>

#include <algorithm>

#ifdef BATCHCLASSIFIER_BINARY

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
        ASSERT_TRUE(m_host->waitForStarted(kProcessTimeoutMs));
        QByteArray out;
        while (!out.contains('\n')) {
            if (!m_host->waitForReadyRead(kProcessTimeoutMs)) {
                m_host->waitForFinished(kProcessTimeoutMs);
                FAIL() << "the host did not get ready; stderr: " << m_host->readAllStandardError().toStdString();
            }
            out += m_host->readAllStandardOutput();
        }
        ASSERT_TRUE(out.startsWith("velmora: serving ")) << out.toStdString();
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
};

TEST_F(HostWindowE2eTest, RecordsAndCategoriesSelectedInTheWindowAreClassifiedByBatchClassifierFromItsToolsMenu)
{
    ASSERT_NO_FATAL_FAILURE(startWindowHost());
    const QString window = person.waitForWindow(QStringLiteral("Demo - Velmora"));
    ASSERT_FALSE(window.isEmpty()) << "the catalog window did not show";

    // Records: the third (Harbor.png), then the fifth (Poster.eps) added with ctrl+space. Categories, after Tab:
    // the seventh item of the tree (Seasons\Autumn), then the eighth (Print) added.
    QStringList keys { QStringLiteral("Home"), QStringLiteral("Down"), QStringLiteral("Down"),
        QStringLiteral("ctrl+Down"), QStringLiteral("ctrl+Down"), QStringLiteral("ctrl+space"), QStringLiteral("Tab"),
        QStringLiteral("Home") };
    for (int i = 0; i < 6; ++i)
        keys << QStringLiteral("Down");
    keys << QStringLiteral("ctrl+Down") << QStringLiteral("ctrl+space");
    person.keys(window, keys);

    const QJsonObject chosen = selection();
    EXPECT_EQ(namesOf(chosen.value(QLatin1String("records")).toArray()),
        (QStringList { QStringLiteral("Harbor.png"), QStringLiteral("Poster.eps") }));
    QStringList categoryPaths;
    for (const QJsonValue& v : chosen.value(QLatin1String("categories")).toArray())
        categoryPaths << v.toObject().value(QLatin1String("path")).toString();
    EXPECT_EQ(categoryPaths, (QStringList { QStringLiteral(R"(Seasons\Autumn)"), QStringLiteral("Print") }));

    const int place = menuPlace(QStringLiteral("BatchClassifier"));
    ASSERT_GE(place, 0);
    QStringList menuKeys { QStringLiteral("alt+t") };
    for (int i = 0; i < place; ++i)
        menuKeys << QStringLiteral("Down");
    menuKeys << QStringLiteral("Return");
    person.keys(window, menuKeys);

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

} // namespace
} // namespace e2e

#endif
