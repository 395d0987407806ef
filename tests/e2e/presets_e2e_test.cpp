// Throughput Preset and Integrity Preset on a real display, against the real host: the settings they write, read
// back with `velmora settings`, and what the host then does with them.

#include "xperson.h"

#include <QFile>

namespace {

using namespace e2e;

// The tests work one way: serve the demo catalog, drive the preset tool's window with keys until
// the tool ends, then ask the host for its settings again. Where a snapshot was taken beforehand,
// this helper lays the expected changes over it, so the comparison also catches a setting that the
// tool changed without being expected to. The host has to be running for settings() and ok(), so
// stopHost() comes after them; just the line logged at close is read later.
QJsonObject with(QJsonObject object, const QJsonObject& changes)
{
    // insert() replaces the value of a key that is there and adds one that is not, so an expected
    // key that the host does not report fails the comparison. The object came in by value: the
    // caller's snapshot stays as it was.
    for (auto it = changes.begin(); it != changes.end(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

// Opens the file anew on each call, so it shows what the host has written up to now. A file that
// cannot be opened reads as empty, which a check for missing text would accept.
QByteArray fileContent(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

#ifdef THROUGHPUTPRESET_BINARY
TEST_F(WindowE2eTest, ThroughputPresetSwitchesTheTickedSettingsTowardsSpeed)
{
    QHash<QString, qint64> idOf;
    serveDemo(idOf);
    // Starts from values the preset has to turn around: ColorThumbnailQuality 2, for example, must
    // end at 0. SaveLogToFile and FlushLogConstantly are in neither list of changes below, so they
    // must still be true afterwards.
    for (const auto& [name, value] : std::initializer_list<std::pair<const char*, const char*>> {
             { "KeepDeletedRecords", "true" }, { "LoggingEnabled", "true" }, { "SaveLogToFile", "true" },
             { "FlushLogConstantly", "true" }, { "ExcludeDamagedAssets", "true" }, { "CountAssetsFirst", "true" },
             { "ColorThumbnailQuality", "2" }, { "GrayscaleThumbnailQuality", "1" }, { "LineArtThumbnailQuality", "2" },
             { "OptimizeThumbnails", "true" }, { "ExcludedAssets", "C:\\Demo\\Broken" } })
        ok({ QStringLiteral("set"), QString::fromLatin1(name), QString::fromLatin1(value) });
    const QJsonObject before = settings();

    QProcess& tool = startTool(QStringLiteral(THROUGHPUTPRESET_BINARY));
    const QString window = person.waitForWindow(QStringLiteral("Setup Catalog for Speed"));
    ASSERT_FALSE(window.isEmpty()) << "no window";
    // "&OK" shares its access key with "c&olor": the first press goes to that box, the second to OK.
    person.keys(window, { QStringLiteral("alt+o"), QStringLiteral("alt+o"), QStringLiteral("space") });
    // The second snapshot has to wait for the tool's end; before that, settings could still be on
    // their way.
    const Result r = finish(tool);
    EXPECT_EQ(r.exitCode, 0) << r;

    const QJsonObject after = settings();
    const QJsonObject catalog = with(before.value(QLatin1String("catalog")).toObject(),
        { { QStringLiteral("SaveChangesImmediately"), false }, { QStringLiteral("KeepDeletedRecords"), false },
            { QStringLiteral("CollectionFolderMode"), 2 }, { QStringLiteral("LoggingEnabled"), false } });
    const QJsonObject options = with(before.value(QLatin1String("catalogingOptions")).toObject(),
        { { QStringLiteral("ExcludedAssets"), QString() }, { QStringLiteral("ExcludeDamagedAssets"), false },
            { QStringLiteral("CountAssetsFirst"), false }, { QStringLiteral("StoredThumbnailUse"), 0 },
            { QStringLiteral("LineArtThumbnailQuality"), 0 }, { QStringLiteral("GrayscaleThumbnailQuality"), 0 },
            { QStringLiteral("ColorThumbnailQuality"), 0 }, { QStringLiteral("OptimizeThumbnails"), false } });
    EXPECT_EQ(after.value(QLatin1String("catalog")).toObject(), catalog) << QJsonDocument(after).toJson().toStdString();
    EXPECT_EQ(after.value(QLatin1String("catalogingOptions")).toObject(), options)
        << QJsonDocument(after).toJson().toStdString();

    stopHost();
}
#endif

#ifdef INTEGRITYPRESET_BINARY
TEST_F(WindowE2eTest, IntegrityPresetSwitchesTowardsSafetyAndTheHostLogsToItsFile)
{
    QHash<QString, qint64> idOf;
    serveDemo(idOf);
    const QString logFile = files(QStringLiteral("demo/C/Demo/catalog.log"));
    ok({ QStringLiteral("set"), QStringLiteral("SaveChangesImmediately"), QStringLiteral("false") });
    // With a log file named in advance the tool does not ask for one; the next test leaves the
    // name out and gets the dialog.
    ok({ QStringLiteral("set"), QStringLiteral("LogFileName"), QStringLiteral("C:\\Demo\\catalog.log") });
    const QJsonObject before = settings();

    QProcess& tool = startTool(QStringLiteral(INTEGRITYPRESET_BINARY));
    const QString window = person.waitForWindow(QStringLiteral("Set up Catalog for Safety"));
    ASSERT_FALSE(window.isEmpty()) << "no window";
    person.keys(window, { QStringLiteral("alt+o") });
    const Result r = finish(tool);
    EXPECT_EQ(r.exitCode, 0) << r;

    const QJsonObject after = settings();
    // LogFileName is not among the changes, so the name set above has to survive the preset.
    EXPECT_EQ(after.value(QLatin1String("catalog")).toObject(),
        with(before.value(QLatin1String("catalog")).toObject(),
            { { QStringLiteral("SaveChangesImmediately"), true }, { QStringLiteral("KeepDeletedRecords"), true },
                { QStringLiteral("LoggingEnabled"), true }, { QStringLiteral("FlushLogConstantly"), true },
                { QStringLiteral("SaveLogToFile"), true } }))
        << QJsonDocument(after).toJson().toStdString();
    EXPECT_TRUE(after.value(QLatin1String("catalogingOptions"))
                    .toObject()
                    .value(QLatin1String("ExcludeDamagedAssets"))
                    .toBool());

    // Logging to the file, flushed constantly: a change is in the file while the host runs.
    ok({ QStringLiteral("add-user"), QStringLiteral("logged-at-once") });
    EXPECT_TRUE(fileContent(logFile).contains("logged-at-once")) << fileContent(logFile).toStdString();
    // Flushed at close: the next change reaches the file only when the host stops.
    ok({ QStringLiteral("set"), QStringLiteral("FlushLogConstantly"), QStringLiteral("false") });
    ok({ QStringLiteral("add-user"), QStringLiteral("logged-at-close") });
    // The check before the switch has shown that the file can be read, so missing text here means
    // unwritten text.
    EXPECT_FALSE(fileContent(logFile).contains("logged-at-close"));
    stopHost();
    EXPECT_TRUE(fileContent(logFile).contains("logged-at-close")) << fileContent(logFile).toStdString();
}

TEST_F(WindowE2eTest, IntegrityPresetAsksForALogFileWhenTheCatalogHasNone)
{
    QHash<QString, qint64> idOf;
    serveDemo(idOf);
    const QString chosen = files(QStringLiteral("demo/C/Demo/chosen.log"));
    {
        // Opening for writing creates the file, empty, because the dialog asks for one that
        // exists.
        QFile f(chosen);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }

    QProcess& tool = startTool(QStringLiteral(INTEGRITYPRESET_BINARY));
    const QString window = person.waitForWindow(QStringLiteral("Set up Catalog for Safety"));
    ASSERT_FALSE(window.isEmpty()) << "no window";
    person.keys(window, { QStringLiteral("alt+o") });
    const QString dialog = person.waitForWindow(QStringLiteral("Please choose a existing log file"));
    ASSERT_FALSE(dialog.isEmpty()) << "no log file dialog";
    person.type(dialog, chosen);
    ASSERT_TRUE(person.pressReturnUntilGone(dialog));
    const Result r = finish(tool);
    EXPECT_EQ(r.exitCode, 0) << r;

    // The person typed the native path, but the setting names the file by the host's drive:
    // demo/C/Demo/chosen.log becomes C:\Demo\chosen.log.
    const QJsonObject catalog = settings().value(QLatin1String("catalog")).toObject();
    EXPECT_EQ(catalog.value(QLatin1String("LogFileName")).toString(), QStringLiteral("C:\\Demo\\chosen.log"));
    EXPECT_TRUE(catalog.value(QLatin1String("SaveLogToFile")).toBool());
    ok({ QStringLiteral("add-user"), QStringLiteral("in-the-chosen-file") });
    // Read while the host runs, so it relies on the tool having switched on both logging and
    // constant flushing; this test sets neither.
    EXPECT_TRUE(fileContent(chosen).contains("in-the-chosen-file"));
    stopHost();
}
#endif

} // namespace
