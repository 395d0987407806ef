// Outline Loader as its user runs it: its window on a private X server, the import started with its access key,
// the outline picked in the real file dialog, and Close, against a real host.

#include "xperson.h"

#include <QElapsedTimer>
#include <QThread>

namespace {

using namespace e2e;

#ifdef OUTLINELOADER_BINARY
TEST_F(WindowE2eTest, OutlineLoaderImportsAUtf8OutlineThroughItsWindow)
{
    QHash<QString, qint64> idOf;
    ASSERT_NO_FATAL_FAILURE(serveDemo(idOf));
    // Written on Linux: UTF-8 and line feeds only.
    const QString outline = files(QStringLiteral("demo/C/Outline.txt"));
    {
        QFile f(outline);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Caf\xC3\xA9\n\tTerrasse\n\t\tTables\nBar\n");
    }

    QProcess& loader = startTool(QStringLiteral(OUTLINELOADER_BINARY));
    const QString window = person.waitForWindow(QStringLiteral("Outline Loader"));
    ASSERT_FALSE(window.isEmpty());
    person.keys(window, { QStringLiteral("alt+i") });
    const QString dialog = person.waitForWindow(QStringLiteral("Open"));
    ASSERT_FALSE(dialog.isEmpty());
    person.type(dialog, outline);
    ASSERT_TRUE(person.pressReturnUntilGone(dialog));

    // The import ends when the last category has its name.
    QElapsedTimer clock;
    clock.start();
    QJsonObject bar;
    while (clock.elapsed() < kProcessTimeoutMs) {
        for (const QJsonValue& v : list(QStringLiteral("categories")))
            if (v.toObject().value(QLatin1String("name")).toString() == QLatin1String("Bar"))
                bar = v.toObject();
        if (!bar.isEmpty())
            break;
        QThread::msleep(100);
    }
    ASSERT_FALSE(bar.isEmpty()) << "the import did not finish";
    const QJsonArray top = list(QStringLiteral("categories"));
    const QJsonObject cafe = byName(top, QStringLiteral("Caf\u00E9"));
    const QJsonArray cafeChildren = cafe.value(QLatin1String("children")).toArray();
    ASSERT_EQ(namesOf(cafeChildren), QStringList { QStringLiteral("Terrasse") });
    EXPECT_EQ(namesOf(cafeChildren[0].toObject().value(QLatin1String("children")).toArray()),
        QStringList { QStringLiteral("Tables") });
    EXPECT_TRUE(bar.value(QLatin1String("children")).toArray().isEmpty());
    EXPECT_TRUE(namesOf(top).contains(QStringLiteral("Places"))) << "the catalog's own categories stay";

    person.keys(window, { QStringLiteral("alt+c") });
    const Result r = finish(loader);
    EXPECT_EQ(r.exitCode, 0) << r;
    stopHost();
}
#endif

} // namespace
