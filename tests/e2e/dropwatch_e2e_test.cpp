// Drop Watch as its user runs it: the real program on a private X server, typed into with xdotool as a person
// would type, against a real host; files copied into the watched folder end up as records.

#include "e2ehost.h"
#include "xperson.h"

namespace {

using namespace e2e;

#ifdef DROPWATCH_BINARY

class DropWatchE2e : public WindowE2eTest
{
protected:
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

    // The tool inherits the sanitizer run's suppressions (tests/support/lsan.supp), libdbus's buffer of the
    // session bus this display does not have among them.
    QProcess& tool = startTool(QStringLiteral(DROPWATCH_BINARY));

    // The person types the folder and one second between checks, and presses Start.
    const QString window = person.waitForWindow(QStringLiteral("Drop Watch - idle"));
    ASSERT_FALSE(window.isEmpty());
    TitleChanges checks(person.display(), window);
    ASSERT_TRUE(checks.watching());
    ASSERT_TRUE(person.keys(window, { QStringLiteral("alt+f") }));
    ASSERT_TRUE(person.type(window, QStringLiteral("C:\\Drop")));
    ASSERT_TRUE(person.keys(window, { QStringLiteral("alt+n"), QStringLiteral("ctrl+a") }));
    ASSERT_TRUE(person.type(window, QStringLiteral("1")));
    // Start takes the folder's reference stamp before anything arrives: a check (its caption shown, then idle
    // again) comes only once watching has begun.
    ASSERT_TRUE(person.keys(window, { QStringLiteral("alt+s") }, QStringLiteral("Drop Watch's first check"),
        [&] { return checks.changes() >= 2; }));

    // Copies arrive: two pictures and a text file, each written in pieces as a copy writes it; a whole check
    // passes while the text file holds only its first half.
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
            const int before = checks.changes();
            ASSERT_TRUE(person.waitUntil(QStringLiteral("a check while notes.txt is half written"),
                [&] { return checks.changes() >= before + 3; }));
            text.write("second half\n");
        }
    }
    const QStringList expected { QStringLiteral("C:\\Drop\\notes.txt"), QStringLiteral("C:\\Drop\\picture0.png"),
        QStringLiteral("C:\\Drop\\picture1.png") };
    QStringList seen;
    person.waitUntil(QStringLiteral("the three files cataloged"), [&] {
        seen = recordAssets();
        return seen == expected;
    });
    EXPECT_EQ(seen, expected);
    const QJsonObject options = settings().value(QLatin1String("catalogingOptions")).toObject();
    EXPECT_EQ(options.value(QLatin1String("ExcludedAssets")).toString(), QString());
    EXPECT_EQ(options.value(QLatin1String("AddDuplicateAssets")).toBool(), false);
    // Each file once, however many checks passed it.
    EXPECT_EQ(list(QStringLiteral("records")).size(), 3);

    // Stop, then Close: the program ends.
    person.keys(window, { QStringLiteral("alt+p"), QStringLiteral("alt+c") });
    const Result r = finish(tool);
    EXPECT_EQ(r.exitCode, 0) << r;
    stopHost();
}

#endif

} // namespace
