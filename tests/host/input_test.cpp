// Input the host takes as one thing or refuses whole: asset paths with doubled separators, catalog paths
// holding NUL or names that are not valid text, text that is not valid UTF-16, a change that changes nothing, and
// listings in pages.

#include "hosttest.h"

#include "host/assetpath.h"
#include "host/catalogstore.h"
#include "host/testing/inprocesshost.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace velmora::host;
using namespace velmora::host::test;
using velmora::host::testing::InProcessHost;
namespace err = velmora::automation::err;

namespace {

// Listing members answer with JSON text inside a Variant. A reply that is not a JSON array parses
// to an empty one, so tests that go on to use an element assert the size first.
QJsonArray arrayOf(const Variant& v)
{
    return QJsonDocument::fromJson(v.toString().toUtf8()).array();
}

// The picture's content plays no part in the result, so one fixed test image serves for whatever
// path is asked for.
QString picture(InProcessHost& host, const QString& windowsPath)
{
    return host.writePicture(windowsPath, InProcessHost::testPicture(1, QSize(64, 48)));
}

} // namespace

// Each case is checked twice: once for the spelling that is stored and once for the key that
// decides whether two spellings mean the same file.
TEST(AssetPaths, DoubledSeparatorsAreOneSeparatorExceptTheShareOpening)
{
    struct Case
    {
        const char* what;
        QString asset;
        QString stored;
    };
    // Raw strings, so the backslashes count as written. A run keeps its own kind of separator: the
    // two slashes in E:\Pictures//a.png become one slash, not a backslash. At the very start a run
    // of two or three backslashes ends as exactly two.
    const std::vector<Case> cases = {
        { "a drive root written twice", QStringLiteral(R"(E:\\a.png)"), QStringLiteral(R"(E:\a.png)") },
        { "doubled inside", QStringLiteral(R"(E:\Pictures\\\Spring\\a.png)"),
            QStringLiteral(R"(E:\Pictures\Spring\a.png)") },
        { "forward slashes mixed in", QStringLiteral(R"(E:\Pictures//a.png)"), QStringLiteral(R"(E:\Pictures/a.png)") },
        { "the share prefix is kept", QStringLiteral(R"(\\server\share\\a.png)"),
            QStringLiteral(R"(\\server\share\a.png)") },
        { "three at the start are the share prefix", QStringLiteral(R"(\\\server\share\a.png)"),
            QStringLiteral(R"(\\server\share\a.png)") },
        { "nothing to collapse", QStringLiteral(R"(C:\Jobs\one.tif)"), QStringLiteral(R"(C:\Jobs\one.tif)") },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(normalizedAsset(c.asset), c.stored) << c.what;
        // The key is taken from the spelling as it came in, so assetKey has to collapse runs by
        // itself and does not depend on the caller normalizing first.
        EXPECT_EQ(assetKey(c.asset), assetKey(c.stored)) << c.what;
    }
    // Still two files: another folder, and a share is not a drive.
    EXPECT_NE(assetKey(QStringLiteral(R"(E:\a\b.png)")), assetKey(QStringLiteral(R"(E:\ab.png)")));
    // If the key collapsed the opening pair like any other run, \\server\share\a.png would turn
    // into \server\share\a.png and these two would match.
    EXPECT_NE(assetKey(QStringLiteral(R"(\\server\share\a.png)")), assetKey(QStringLiteral(R"(\server\share\a.png)")));
}

TEST(AssetPaths, CatalogingOneFileByTwoSpellingsMakesOneRecord)
{
    InProcessHost host;
    // A new host has no catalog open, so this call is made for its effect: FrontCatalog below
    // needs one to answer with.
    host.catalog();
    picture(host, QStringLiteral(R"(E:\a.png)"));
    const DispatchPtr catalog = getObject(host.application(), "FrontCatalog");
    // The doubled spelling goes in first on purpose. The stored asset is checked below to be
    // E:\a.png, which the second call could not bring about if the first had stored its text
    // unchanged.
    EXPECT_EQ(call(catalog, "CatalogAsset", { text(QStringLiteral(R"(E:\\a.png)")) }).toInt(), 1);
    call(catalog, "CatalogAsset", { text(QStringLiteral(R"(E:\a.png)")) });
    const QJsonArray records = arrayOf(call(catalog, "RecordsJson"));
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].toObject().value(QLatin1String("asset")).toString(), QStringLiteral(R"(E:\a.png)"));
    // The lookup folds its argument too: a run of three backslashes and different letter case
    // still find the one record.
    EXPECT_EQ(host.store()->recordsWithAsset(QStringLiteral(R"(e:\\\A.PNG)")).size(), 1);
}

TEST(CatalogPaths, APathHoldingNulIsRefusedBeforeTheFileSystemCutsItShort)
{
    InProcessHost host;
    const DispatchPtr app = host.application();
    const QString plain = QDir(host.root()).filePath(QStringLiteral("nul.vcat"));
    // QString carries its length, so the NUL stays inside the text. An interface that stops at NUL
    // would see only nul.vcat, which is why that short name is the one looked for afterwards.
    const QString evil = plain + QChar(u'\0') + QStringLiteral(".evil");

    QString description;
    EXPECT_EQ(errorOf([&] { call(app, "CreateCatalog", { text(evil) }); }, &description), err::BadFileName);
    EXPECT_TRUE(description.contains(QStringLiteral("NUL"))) << description.toStdString();
    EXPECT_FALSE(QFileInfo::exists(plain));

    // With the short name's file there, the long name neither passes as new nor opens the other file.
    call(app, "CreateCatalog", { text(plain) });
    // Closing leaves the file on disk but no catalog open, so the count of zero at the end shows
    // that neither refused call opened anything.
    call(app, "CloseCatalog", { text(plain) });
    EXPECT_EQ(errorOf([&] { call(app, "CreateCatalog", { text(evil) }); }), err::BadFileName);
    EXPECT_EQ(errorOf([&] { call(app, "OpenCatalog", { text(evil) }); }), err::BadFileName);
    EXPECT_EQ(arrayOf(call(app, "CatalogsJson")).size(), 0);
}

// A client may hand over a name read from a folder listing: bytes that were not valid text arrive as U+FFFD, and a
// lone surrogate half has no spelling as bytes at all. Either would make or look for another file than the one
// meant; the folder holds exactly what it held before.
TEST(CatalogPaths, ANameThatIsNotValidTextMakesNoOtherFileAndSaysWhere)
{
    InProcessHost host;
    const DispatchPtr app = host.application();
    const QDir folder(host.root());
    // Hidden entries are listed as well, so a side file left behind by a refused call would also
    // show up as a difference.
    const QStringList before = folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    const QString loneHigh = folder.filePath(QStringLiteral("caf") + QChar(0xD800) + QStringLiteral(".vcat"));
    // The bad character comes first in the name here, while the other two names have it after
    // valid letters.
    const QString loneLow = folder.filePath(QChar(0xDC01) + QStringLiteral("x.vcat"));
    const QString undecoded
        = folder.filePath(QStringLiteral("caf") + QChar::ReplacementCharacter + QStringLiteral(".vcat"));
    struct Case
    {
        const char* member;
        QString path;
        QString shownAs;
    };
    // The doubled backslash makes shownAs plain text: the description must spell the character as
    // a backslash, u and four hex digits, because the character itself could not be shown.
    const std::vector<Case> cases = {
        { "CreateCatalog", loneHigh, QStringLiteral("caf\\uD800.vcat") },
        { "OpenCatalog", loneHigh, QStringLiteral("caf\\uD800.vcat") },
        { "CreateCatalog", loneLow, QStringLiteral("\\uDC01x.vcat") },
        { "CreateCatalog", undecoded, QStringLiteral("caf\\uFFFD.vcat") },
    };
    for (const Case& c : cases) {
        QString description;
        EXPECT_EQ(errorOf([&] { call(app, c.member, { text(c.path) }); }, &description), err::BadFileName)
            << c.member << " " << c.shownAs.toStdString();
        EXPECT_TRUE(description.contains(c.shownAs)) << description.toStdString();
        EXPECT_TRUE(description.contains(QStringLiteral("not valid text"))) << description.toStdString();
    }
    // This comparison has to come before the part below, which adds a file to the folder on
    // purpose.
    EXPECT_EQ(folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
    EXPECT_EQ(arrayOf(call(app, "CatalogsJson")).size(), 0);

    // A file whose name really holds U+FFFD (its UTF-8 bytes) is the file meant, and opens.
    call(app, "CreateCatalog", { text(folder.filePath(QStringLiteral("made.vcat"))) });
    call(app, "CloseCatalog", { text(folder.filePath(QStringLiteral("made.vcat"))) });
    // CreateCatalog refuses this name, as the last case shows, so the file is made under a plain
    // name, closed and then renamed.
    ASSERT_TRUE(QFile::rename(folder.filePath(QStringLiteral("made.vcat")), undecoded));
    call(app, "OpenCatalog", { text(undecoded) });
    const QJsonArray open = arrayOf(call(app, "CatalogsJson"));
    ASSERT_EQ(open.size(), 1);
    call(app, "CloseCatalog", { text(undecoded) });
}

TEST(StoredText, TextIsStoredExactlyOrRefusedWithFive)
{
    InProcessHost host;
    auto cat = host.catalog();
    const qint64 id = cat.addRecord(QStringLiteral(R"(C:\Jobs\one.tif)"));
    const DispatchPtr catalog = getObject(host.application(), "FrontCatalog");
    const DispatchPtr record = getObject(getObject(catalog, "Records"), "ItemByID", { Variant(qint32(id)) });

    // A surrogate pair is text like any other and comes back as it went in.
    const QString pair = QStringLiteral("a") + QString::fromUtf8("\xF0\x9F\x98\x80") + QStringLiteral("b");
    // The four bytes are U+1F600, which UTF-16 holds as D83D DE00. A check that judged each half
    // alone would refuse this valid text.
    put(record, "Notes", text(pair));
    EXPECT_EQ(get(record, "Notes").toString(), pair);

    const QString loneLow = QStringLiteral("a") + QChar(0xDC00) + QStringLiteral("b");
    // Here the high half is the last unit, so the check must also cope with having no following
    // unit to look at.
    const QString loneHigh = QStringLiteral("end") + QChar(0xD800);
    struct Case
    {
        const char* what;
        // Held as a function so that building the table writes nothing; the write runs inside
        // errorOf, which catches its error number.
        std::function<void()> write;
    };
    const std::vector<Case> cases = {
        { "a record's name", [&] { put(record, "Name", text(loneLow)); } },
        { "a record's notes", [&] { put(record, "Notes", text(loneHigh)); } },
        { "a status value", [&] { call(catalog, "AddStatusValue", { text(loneLow) }); } },
        { "a catalog setting", [&] { put(catalog, "LogFileName", text(loneLow)); } },
        { "a cataloging option",
            [&] { put(getObject(host.application(), "CatalogingOptions"), "ExcludedAssets", text(loneLow)); } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorOf(c.write), err::InvalidProcedureCall) << c.what;
    // Nothing was changed on the way: the neighbours of the bad character included.
    EXPECT_EQ(get(record, "Notes").toString(), pair);
    // The name was never set, so it is still the file name taken from the asset path.
    EXPECT_EQ(get(record, "Name").toString(), QStringLiteral("one.tif"));
    EXPECT_EQ(arrayOf(call(catalog, "StatusValuesJson")).size(), 0);
    EXPECT_EQ(get(catalog, "LogFileName").toString(), QString());
}

TEST(Changes, AddingACategoryTheRecordHasWritesNothing)
{
    InProcessHost host;
    auto cat = host.catalog();
    const qint64 id = cat.addRecord(QStringLiteral(R"(C:\Jobs\one.tif)"), {}, { QStringLiteral("Red") });
    const qint64 red = cat.category(QStringLiteral("Red"));
    // SQLite appends committed changes to this log beside the catalog, so its size tells whether a
    // commit took place.
    const QString wal = host.store()->path() + QStringLiteral("-wal");
    const qint64 before = QFileInfo(wal).size();
    // A missing file also reports size 0, and comparing 0 with 0 below would prove nothing.
    ASSERT_GT(before, 0);

    host.store()->addRecordCategory(id, red);
    // A new QFileInfo is built for each reading because one object may keep the size it read
    // earlier. The comparison relies on no checkpoint falling in between, since SQLite can then
    // reuse the log from its start without growing it.
    EXPECT_EQ(QFileInfo(wal).size(), before) << "a change that changes nothing was committed";
    EXPECT_EQ(host.store()->recordCategories(id), QList<qint64> { red });

    // A real change still commits.
    host.store()->addRecordCategory(id, cat.category(QStringLiteral("Blue")));
    EXPECT_GT(QFileInfo(wal).size(), before);
}

TEST(Listings, RecordsComeInPagesThatAddUpToTheWhole)
{
    InProcessHost host;
    auto cat = host.catalog();
    QStringList assets;
    for (int i = 0; i < 25; ++i)
        assets << QStringLiteral(R"(C:\Jobs\%1.tif)").arg(i);
    const QList<qint64> ids = cat.addRecords(assets);
    const DispatchPtr catalog = getObject(host.application(), "FrontCatalog");

    for (const char* which : { "current", "all" }) {
        QList<qint64> seen;
        // With 25 records the pages start at 0, 10 and 20 and hold 10, 10 and 5; the short page
        // ends the loop. A total that was a multiple of 10 would end on an empty page instead.
        for (qint32 first = 0;; first += 10) {
            const QJsonArray page = arrayOf(call(
                catalog, "RecordsJson", { text(QString::fromLatin1(which)), Variant(first), Variant(qint32(10)) }));
            for (const QJsonValue& r : page)
                seen << r.toObject().value(QLatin1String("id")).toInteger();
            if (page.size() < 10)
                break;
        }
        // Comparing the whole lists catches a record skipped or repeated at a page border as well
        // as a changed order.
        EXPECT_EQ(seen, ids) << which;
    }
    // A start past the end, 30 of 25, is an empty page and not an error, so a client may page
    // until nothing comes.
    EXPECT_EQ(
        arrayOf(call(catalog, "RecordsJson", { text(QStringLiteral("all")), Variant(qint32(30)), Variant(qint32(10)) }))
            .size(),
        0);
    // Without a count the page runs to the end: 25 records less the first 5 leaves 20.
    EXPECT_EQ(arrayOf(call(catalog, "RecordsJson", { text(QStringLiteral("all")), Variant(qint32(5)) })).size(), 20);
    EXPECT_EQ(errorOf([&] {
        call(catalog, "RecordsJson", { text(QStringLiteral("all")), Variant(qint32(-1)) });
    }),
        err::InvalidProcedureCall);
    // The start is valid here, so the refusal can only come from the negative count.
    EXPECT_EQ(errorOf([&] {
        call(catalog, "RecordsJson", { text(QStringLiteral("all")), Variant(qint32(0)), Variant(qint32(-2)) });
    }),
        err::InvalidProcedureCall);
}
