// Find: the query lines the tools build, the host's own grammar, comparison regardless of case, the
// left-to-right fold of "and"/"or", and "Thumbnail similar to" over perceptual hashes.

#include "hosttest.h"

#include "host/catalogstore.h"
#include "host/database.h"
#include "host/find.h"
#include "host/findindex.h"
#include "host/testing/inprocesshost.h"
#include "host/thumbnail.h"

#include <QBuffer>

#include <algorithm>
#include <array>
#include <functional>

using namespace velmora::host;
using namespace velmora::host::test;
using velmora::host::testing::InProcessHost;
using velmora::host::testing::RecordSpec;

namespace {

// Eight records; the letters name them in the table below.
struct Fixture
{
    InProcessHost host;
    // Maps a table letter to the id the catalog gave that record. lettersOf walks it backwards,
    // from id to letter.
    QHash<QChar, qint64> ids;

    // Adds the records in the order a to h. The "record id" row of kQueries expects id 3 to be c,
    // so inserting a record before c or reordering the first three would break that row.
    Fixture()
    {
        auto cat = host.catalog();
        // Created first because it is the parent of the second "red", which therefore sits on a
        // different level from the "Red" of record a.
        const qint64 other = cat.category(QStringLiteral("Other"));
        const auto add = [&](QChar letter, RecordSpec wanted) { ids.insert(letter, cat.addRecord(wanted)); };
        // The one record with both Red and Blue, which is what the "Find Each" row depends on.
        add(u'a',
            { .asset = QStringLiteral(R"(D:\Images\Spring\a.tif)"),
                .categories = { QStringLiteral("Red"), QStringLiteral("Blue") } });
        // One folder deeper than a. It matches "images\spring" as a prefix, and it is the match
        // for "images\spring\raw".
        add(u'b',
            { .asset = QStringLiteral(R"(D:\Images\Spring\raw\b.tif)"),
                .categories = { QStringLiteral("Blue"), QStringLiteral("Green") } });
        // The blank before the name is deliberate: two rows of the table check that " Leading" and
        // "Leading" are different names.
        add(u'c',
            { .asset = QStringLiteral(R"(D:\Images\Summer\c.tif)"), .categories = { QStringLiteral(" Leading") } });
        // "Springtime" begins with "Spring", so the "starts with images\spring" row finds d too:
        // the operator compares plain text and does not stop at a folder boundary.
        add(u'd', { .asset = QStringLiteral(R"(D:\Images\Springtime\d.tif)") });
        // The same folder as record a, written in lower case, so that the volume and folder rows
        // also check that case is ignored in the stored text.
        add(u'e',
            { .asset = QStringLiteral(R"(d:\images\spring\e.tif)"),
                .notes = QStringLiteral("See http://example.test/x") });
        // A share path has no drive letter. The table expects "share" to be found in its volume
        // name.
        add(u'f', { .asset = QStringLiteral(R"(\\server\share\Images\f.tif)") });
        // It lies in the root of its drive, which gives it an empty folder name, and it is the one
        // record with a status, so "Status is" with an empty value finds the other seven.
        add(u'g',
            { .asset = QStringLiteral(R"(E:\g.eps)"),
                .type = QStringLiteral("EPSF"),
                .status = QStringLiteral("Approved") });
        // On a drive of its own and without category, status or notes. It turns up in the row for
        // records without a status and should stay out of the drive D: rows.
        add(u'h', { .asset = QStringLiteral(R"(C:\Images\h.tif)") });
        // A second category named "red", elsewhere in the tree.
        cat.store().addRecordCategory(ids[u'd'], cat.addCategory(QStringLiteral("red"), other));
    }

    // Turns a result into sorted letters, so the table compares which records were found and not
    // their order. An id the fixture does not know shows as "?", and an id found twice gives its
    // letter twice, so neither goes unnoticed.
    QString lettersOf(const std::vector<qint64>& found) const
    {
        QString out;
        for (qint64 id : found)
            out += ids.key(id, u'?');
        std::sort(out.begin(), out.end());
        return out;
    }
};

// One row of the table. The members point at string literals, which is what lets the whole table
// be constexpr.
struct QueryCase
{
    // Shown through SCOPED_TRACE when the row fails; it plays no part in the query.
    const char* what;
    const char* query; // \t and \r as the tools write them
    const char* found; // record letters, in order
};

// A query line has four fields parted by tabs: connector, field, operator, value. The first line
// has no connector and so begins with a tab; \r parts the lines. In the fold row, "share" gives f,
// or Blue makes it abf, and the raw folder leaves b; binding "and" first would give bf. In the
// negative row, not Blue gives cdefgh, and drive D: leaves cde. Keep the array size equal to the
// number of rows: a larger size would leave rows with null pointers.
constexpr std::array<QueryCase, 24> kQueries { {
    { "the volume of a drive path", "\tVolume Name\tcontains\td:", "abcde" },
    { "Relocate's two lines", "\tVolume Name\tcontains\td:\rand\tFolder Name\tstarts with\timages", "abcde" },
    { "the volume of a UNC path is its share", "\tVolume Name\tcontains\tshare", "f" },
    { "folder names start at the top folder", "\tFolder Name\tstarts with\timages\\spring", "abde" },
    { "a root file has an empty folder name", "\tVolume Name\tcontains\te:\rand\tFolder Name\tstarts with\t", "g" },
    { "one category", "\tCategory\tis\tBlue", "ab" },
    { "categories compare regardless of case, anywhere in the tree", "\tCategory\tis\tRED", "ad" },
    { "Find Each", "\tCategory\tis\tRed\rand\tCategory\tis\tBlue", "a" },
    { "Find Any", "\tCategory\tis\tRed\ror\tCategory\tis\tGreen", "abd" },
    { "leading blanks are part of the value", "\tCategory\tis\t Leading", "c" },
    { "without the blanks it is another name", "\tCategory\tis\tLeading", "" },
    { "lines fold from the left: (A or B) and C",
        "\tVolume Name\tcontains\tshare\ror\tCategory\tis\tBlue\rand\tFolder Name\tstarts with\timages\\spring\\raw",
        "b" },
    { "a category nobody has", "\tCategory\tis\tPurple", "" },
    { "quotes in a value are only text", "\tName\tis\tx' OR '1'='1", "" },
    { "LIKE wildcards in a value are only text", "\tName\tcontains\t%", "" },
    { "an underscore is only text", "\tAsset\tcontains\t_", "" },
    { "ends with", "\tName\tends with\t.EPS", "g" },
    { "status by name", "\tStatus\tis\tapproved", "g" },
    { "records without a status", "\tStatus\tis\t", "abcdefh" },
    { "record id", "\tRecord ID\tis\t3", "c" },
    { "notes", "\tNotes\tcontains\tHTTP://", "e" },
    { "negative operator on categories", "\tCategory\tis not\tblue\rand\tVolume Name\tcontains\td:", "cde" },
    { "a line of only a connector is left out", "\tCategory\tis\tBlue\ror", "ab" },
    { "a first line of only a connector is left out", "\ror\tCategory\tis\tGreen", "b" },
} };

TEST(FindQueries, TableOfQueries)
{
    // One fixture serves the whole table, because the finds run here do not change the catalog.
    // Add no row that relies on an earlier one.
    Fixture f;
    for (const QueryCase& c : kQueries) {
        SCOPED_TRACE(c.what);
        // Calls runFind on the store directly, so no current record set is involved; the next but
        // one test goes through the automation member.
        EXPECT_EQ(f.lettersOf(runFind(*f.host.store(), QString::fromUtf8(c.query))), QString::fromLatin1(c.found));
    }
}

// Each query must raise error 5, and its description must contain the second text of the pair, so
// that the user of a tool can tell which part of the line was refused.
TEST(FindQueries, MalformedQueriesRaiseFiveNamingTheProblem)
{
    Fixture f;
    // "\tName\tis" splits into three fields, an empty connector, Name and is, and so is refused.
    // "\tStatus\tis\t" in the table above ends with a tab, which gives it an empty fourth field
    // and makes it valid.
    const std::array<std::pair<const char*, const char*>, 6> cases { {
        { "\tColour\tis\tred", "Colour" },
        { "\tName\tresembles\tx", "resembles" },
        { "\tName\tis", "four fields" },
        { "\tName\tis\tx\rxor\tName\tis\ty", "xor" },
        { "", "no condition" },
        { "\tThumbnail\tsimilar to\tnot-a-record", "not-a-record" },
    } };
    for (const auto& [query, mention] : cases) {
        SCOPED_TRACE(query);
        // Declared inside the loop: errorOf writes it only when an error is caught, so a text left
        // from the case before cannot satisfy the check below.
        QString description;
        EXPECT_EQ(errorOf([&] { runFind(*f.host.store(), QString::fromUtf8(query)); }, &description), 5);
        EXPECT_TRUE(description.contains(QString::fromUtf8(mention))) << description.toStdString();
    }
}

// Through the automation member, as the tools call it: the found records become Records.
TEST(FindQueries, FindLeavesTheFoundRecordsAsTheCurrentRecordSet)
{
    Fixture f;
    const DispatchPtr catalog = getObject(f.host.application(), "FrontCatalog");
    // Dispatch id 3 of a catalog is Records. The object is taken before the first find on purpose
    // and kept to the end of the test.
    const DispatchPtr records = object(catalog->get(Member::id(3)));
    EXPECT_EQ(get(records, "Count").toInt(), 8);

    // Dispatch id 45 is Find. It returns the number of records found, here a and b.
    const Variant found
        = catalog->call(Member::id(45), { text(QStringLiteral("\tCategory\tis\tBlue")), Variant(false) });
    EXPECT_EQ(found.toInt(), 2);
    // The collection object taken before the find shows the found set: it is read at each call.
    ASSERT_EQ(get(records, "Count").toInt(), 2);
    // Items count from 0 and come in the order the records were added, a before b.
    EXPECT_EQ(get(object(records->get(Member::id(0), { Variant(qint32(0)) })), "RecordID").toInt(), int(f.ids[u'a']));
    EXPECT_EQ(get(object(records->get(Member::id(0), { Variant(qint32(1)) })), "RecordID").toInt(), int(f.ids[u'b']));

    // True narrows the next find to the current set; False searches the whole catalog again.
    EXPECT_EQ(catalog->call(Member::id(45), { text(QStringLiteral("\tCategory\tis\tRed")), Variant(true) }).toInt(), 1);
    // After the Blue find the current set is a and b, so narrowing by Red left a alone. With False
    // the whole catalog is searched again and d, which carries the other "red", comes back: 2.
    EXPECT_EQ(
        catalog->call(Member::id(45), { text(QStringLiteral("\tCategory\tis\tRed")), Variant(false) }).toInt(), 2);
    // The second argument may be left out; Find is accepted with the query alone.
    EXPECT_EQ(catalog->call(Member::id(45), { text(QStringLiteral("\tCategory\tis\tRed")) }).toInt(), 2);

    // Undoes the narrowing of the current set, so the same collection object counts all eight
    // records again.
    call(catalog, "ShowAllRecords");
    EXPECT_EQ(get(records, "Count").toInt(), 8);
}

// --- Thumbnail similar to ---

QByteArray encoded(const QImage& image, const char* format, int quality)
{
    // The buffer writes straight into this array, so the encoded picture can be returned without a
    // file on disk.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

// Takes a picture through the steps a thumbnail goes through: scaled down, encoded, decoded again,
// then hashed. Hashing the picture directly would leave out what the encoding changes. The
// clipboard test in model_test.cpp compares the store's own hash with the same chain of calls.
quint64 hashOfThumbnail(const QImage& picture)
{
    return perceptualHash(decodeThumbnail(encodeThumbnail(makeThumbnail(picture, thumbnailSide(0)), false)));
}

// The measure and its threshold: copies stay under it, other pictures stay over it.
TEST(ThumbnailSimilarity, CopiesAreWithinTheThresholdAndOtherPicturesAreNot)
{
    // Sixteen pictures give 48 copies to measure and 16 * 15 / 2 = 120 pairs of different
    // pictures.
    constexpr int kSeeds = 16;
    std::vector<quint64> originals;
    // Starts at the smallest possible distance and is raised by std::max, so it ends as the
    // distance of the least similar copy.
    int worstCopy = 0;
    // Starts at 64, the greatest distance two 64-bit hashes can have, and is lowered by std::min
    // to that of the closest pair of different pictures.
    int closestOther = 64;
    for (int seed = 0; seed < kSeeds; ++seed) {
        const QImage original = InProcessHost::testPicture(seed, QSize(640, 480));
        const quint64 h = hashOfThumbnail(original);
        // 200 by 150 keeps the 4:3 shape of 640 by 480, so IgnoreAspectRatio does not distort the
        // copy.
        QImage resized = original.scaled(200, 150, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QImage recompressed;
        recompressed.loadFromData(encoded(original, "JPEG", 15));
        QImage both;
        // Encodes the resized copy and not the original, so that both kinds of damage add up in
        // one picture.
        both.loadFromData(encoded(resized, "JPEG", 30));
        for (const QImage& copy : { resized, recompressed, both })
            worstCopy = std::max(worstCopy, hammingDistance(h, hashOfThumbnail(copy)));
        // Compares with the pictures of earlier seeds, which covers each pair once.
        for (quint64 other : originals)
            closestOther = std::min(closestOther, hammingDistance(h, other));
        // Has to come after the loop above: a hash already in the list would be compared with
        // itself, and closestOther would drop to 0.
        originals.push_back(h);
    }
    // A distance equal to the threshold still counts as similar, hence "at most" here and "greater
    // than" for other pictures.
    EXPECT_LE(worstCopy, kSimilarityThreshold);
    EXPECT_GT(closestOther, kSimilarityThreshold);
}

// Goes the whole way a tool goes: files on disk, cataloging a folder, a record turned into text,
// then Find with that text in the line.
TEST(ThumbnailSimilarity, FindsResizedAndRecompressedCopiesThroughTheRecordText)
{
    InProcessHost host;
    // Opens the catalog that the calls below reach as FrontCatalog.
    auto cat = host.catalog();
    const QImage original = InProcessHost::testPicture(7, QSize(640, 480));
    host.writePicture(QStringLiteral(R"(C:\Pics\original.png)"), original, "PNG");
    host.writePicture(QStringLiteral(R"(C:\Pics\small.jpg)"),
        original.scaled(160, 120, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), "JPEG", 60);
    host.writePicture(QStringLiteral(R"(C:\Pics\rough.jpg)"), original, "JPEG", 12);
    // The same size and format as the original but another seed, so it may differ from it only in
    // content.
    host.writePicture(QStringLiteral(R"(C:\Pics\other.png)"), InProcessHost::testPicture(8, QSize(640, 480)), "PNG");
    // A file that holds no picture gets a record as well, which makes the count 5, and the
    // similarity find has to pass over it.
    host.writeFile(QStringLiteral(R"(C:\Pics\notes.txt)"), "no picture here\n");

    const DispatchPtr catalog = getObject(host.application(), "FrontCatalog");
    // Dispatch id 50 is CatalogAsset; given a folder, it catalogs the files in it.
    catalog->call(Member::id(50), { text(QStringLiteral(R"(C:\Pics)")) });
    const DispatchPtr records = getObject(catalog, "Records");
    ASSERT_EQ(get(records, "Count").toInt(), 5);

    // The tool puts the selected record itself into the line, converted to text (dispatch id 0).
    DispatchPtr originalRecord;
    // Looks for the record by its name, so the test does not depend on the order in which the
    // folder was read.
    for (int i = 0; i < 5; ++i) {
        const DispatchPtr r = object(records->get(Member::id(0), { Variant(qint32(i)) }));
        if (get(r, "Name").toString() == QLatin1String("original.png"))
            originalRecord = r;
    }
    // An assertion and not an expectation, because the next line calls through this pointer.
    ASSERT_TRUE(originalRecord);
    const QString recordText = originalRecord->get(Member::id(0)).toString();
    EXPECT_EQ(recordText, get(originalRecord, "RecordID").toString());

    // recordText is the record's id as text, so the line ends in a plain number, the same form the
    // tests below write by hand.
    const int found
        = catalog
              ->call(Member::id(45), { text(QStringLiteral("\tThumbnail\tsimilar to\t") + recordText), Variant(false) })
              .toInt();
    // Read from the collection object taken before the find, which now holds the found set.
    QStringList names;
    for (int i = 0; i < get(records, "Count").toInt(); ++i)
        names << get(object(records->get(Member::id(0), { Variant(qint32(i)) })), "Name").toString();
    names.sort();
    // Three, because the original matches itself along with its two copies.
    EXPECT_EQ(found, 3);
    EXPECT_EQ(names,
        (QStringList { QStringLiteral("original.png"), QStringLiteral("rough.jpg"), QStringLiteral("small.jpg") }));
}

// Covers a record without a thumbnail, an id that does not exist and a deleted record. Each is a
// well-formed value that finds nothing, whereas text that is no record id raises error 5.
TEST(ThumbnailSimilarity, ARecordWithoutThumbnailOrGoneMatchesNothing)
{
    InProcessHost host;
    auto cat = host.catalog();
    const qint64 plain = cat.addRecord(QStringLiteral(R"(C:\x.tif)"));
    const qint64 pictured
        = cat.addRecord({ .asset = QStringLiteral(R"(C:\y.tif)"), .thumbnail = InProcessHost::testPicture(1) });
    EXPECT_TRUE(runFind(cat.store(), QStringLiteral("\tThumbnail\tsimilar to\t%1").arg(plain)).empty());
    EXPECT_TRUE(runFind(cat.store(), QStringLiteral("\tThumbnail\tsimilar to\t999")).empty());
    // The same line does find something while the record has its thumbnail, so the empty results
    // around it are not caused by the way the line is written.
    EXPECT_EQ(runFind(cat.store(), QStringLiteral("\tThumbnail\tsimilar to\t%1").arg(pictured)),
        std::vector<qint64> { pictured });
    // Deleting the record takes away both the picture to compare with and the one match, so the
    // find that worked a moment ago comes back empty.
    cat.store().deleteRecord(pictured);
    EXPECT_TRUE(runFind(cat.store(), QStringLiteral("\tThumbnail\tsimilar to\t%1").arg(pictured)).empty());
}

// Similarity lines that follow one another with "or" are answered in one pass; the result must still be the
// left-to-right fold of the lines.
TEST(ThumbnailSimilarity, RunsOfSimilarityLinesFoldLikeSingleLines)
{
    InProcessHost host;
    auto cat = host.catalog();
    QHash<QChar, qint64> ids;
    // Capitals are pictures, their small letters copies of them; R carries the category Red.
    const auto add = [&](QChar letter, int seed, QSize size, QStringList categories = {}) {
        ids.insert(letter,
            cat.addRecord({ .asset = QStringLiteral("C:\\%1.png").arg(letter),
                .categories = categories,
                .thumbnail = InProcessHost::testPicture(seed, size) }));
    };
    // Red ends up on A and b, one original and one copy of another picture, so that a fold with
    // the Red line splits both pairs.
    add(u'A', 1, { 128, 96 }, { QStringLiteral("Red") });
    add(u'a', 1, { 64, 48 });
    add(u'B', 2, { 128, 96 });
    add(u'b', 2, { 40, 30 }, { QStringLiteral("Red") });
    add(u'C', 3, { 128, 96 });
    // Builds one similarity line. The connector is its first field, so an empty one makes a first
    // line.
    const auto similar = [&](const char* connector, QChar letter) {
        return QString::fromLatin1(connector) + QStringLiteral("\tThumbnail\tsimilar to\t")
            + QString::number(ids[letter]);
    };
    const QString red = QStringLiteral("\tCategory\tis\tRed");
    // Sorts the letters as Fixture::lettersOf does, so the cases compare sets. QChar sorts
    // capitals before small letters, which is why the expected texts read "ABab".
    const auto letters = [&](const std::vector<qint64>& found) {
        QString out;
        for (qint64 id : found)
            out += ids.key(id);
        std::sort(out.begin(), out.end());
        return out;
    };
    // Similar to A is {A, a}, similar to B is {B, b}, and Red is {A, b}. For Red and A or B the
    // fold gives {A}, then {A, B, b}; answering "A or B" first would leave {A, b}. In the last
    // case the run gives {A, a, B, b}, and Red leaves {A, b}.
    const std::vector<std::pair<QString, QString>> cases {
        { similar("", u'A') + u'\r' + similar("or", u'B'), QStringLiteral("ABab") },
        { similar("", u'A') + u'\r' + similar("or", u'b') + u'\r' + similar("or", u'A'), QStringLiteral("ABab") },
        { similar("", u'A') + u'\r' + similar("and", u'B'), QString() },
        { similar("", u'A') + u'\r' + similar("and", u'a') + u'\r' + similar("or", u'C'), QStringLiteral("ACa") },
        // (Red and A) or B: the "and" line must not take the "or" line after it into its own run.
        { red + u'\r' + similar("and", u'A') + u'\r' + similar("or", u'B'), QStringLiteral("ABb") },
        { red + u'\r' + similar("or", u'C') + u'\r' + similar("or", u'B'), QStringLiteral("ABCb") },
        { similar("", u'A') + u'\r' + similar("or", u'B') + u'\r' + QStringLiteral("and") + red, QStringLiteral("Ab") },
    };
    for (const auto& [query, found] : cases) {
        SCOPED_TRACE(query.toStdString());
        EXPECT_EQ(letters(runFind(cat.store(), query)), found);
    }
    // A bad value anywhere in a run is still an error that names its line.
    QString description;
    // The first line is valid, so the error must come from the second. Lines count from 1 in the
    // message.
    EXPECT_EQ(
        errorOf(
            [&] { runFind(cat.store(), similar("", u'A') + u'\r' + QStringLiteral("or\tThumbnail\tsimilar to\tx")); },
            &description),
        5);
    EXPECT_TRUE(description.contains(QStringLiteral("line 2"))) << description.toStdString();
}

// --- the index Find answers from ---

// After every kind of change, the catalog's own finds agree with those of a second connection to the file,
// and they get there by re-reading what changed, not everything.
TEST(FindIndex, FollowsEveryChangeBetweenFinds)
{
    InProcessHost host;
    auto cat = host.catalog();
    CatalogStore& store = cat.store();
    // Kept as an id, because the changes below set and rename this value.
    const qint64 approved = cat.statusValue(QStringLiteral("Approved"));
    std::vector<qint64> ids;
    // Gives the queries something to tell apart: odd and even records have different categories,
    // the first two have a status, and seeds 0, 1, 2 repeat, so records 0 and 3, 1 and 4, 2 and 5
    // share a picture.
    for (int i = 0; i < 6; ++i)
        ids.push_back(cat.addRecord({ .asset = QStringLiteral("D:\\Jobs\\Spring\\r%1.png").arg(i),
            .notes = QStringLiteral("note %1").arg(i),
            .categories = { i % 2 ? QStringLiteral("Odd") : QStringLiteral("Even") },
            .status = i < 2 ? QStringLiteral("Approved") : QString(),
            .thumbnail = InProcessHost::testPicture(i % 3) }));
    // A connection of its own to the same file. It learns of the changes from the file alone,
    // which makes it the yardstick for the index kept by store.
    const std::shared_ptr<CatalogStore> other = CatalogStore::open(store.path());

    // The ids are written into the texts once. After ids[1] and ids[5] are deleted, the queries
    // still name them and both connections must handle that alike.
    const QStringList queries {
        QStringLiteral("\tName\tis\tr1.png"),
        QStringLiteral("\tName\tstarts with\tR"),
        QStringLiteral("\tFolder Name\tis\tjobs\\spring"),
        QStringLiteral("\tVolume Name\tis\tE:"),
        QStringLiteral("\tNotes\tcontains\tNOTE"),
        QStringLiteral("\tStatus\tis\tapproved"),
        QStringLiteral("\tCategory\tis\todd"),
        QStringLiteral("\tCategory\tis not\todd"),
        QStringLiteral("\tThumbnail\tsimilar to\t%1\ror\tThumbnail\tsimilar to\t%2").arg(ids[0]).arg(ids[1]),
        QStringLiteral("\tRecord ID\tis\t%1").arg(ids[5]),
    };
    // Runs each query on both connections and compares the vectors as they are, so the order of
    // the results has to agree as well.
    const auto agree = [&](const char* after) {
        SCOPED_TRACE(after);
        for (const QString& q : queries) {
            SCOPED_TRACE(q.toStdString());
            EXPECT_EQ(runFind(store, q), runFind(*other, q));
        }
    };
    agree("nothing changed");
    // Ten queries ran, but the index was read in full once; the later finds used what was already
    // there.
    EXPECT_EQ(store.findIndex().fullLoads(), 1);

    // The changes run in this order on one catalog and build on each other. For example,
    // "approved" first finds records 0 and 1, then 4 as well, then loses 0, and after the renaming
    // finds nothing.
    const std::vector<std::pair<const char*, std::function<void()>>> changes {
        { "a new name", [&] { store.setText(ids[1], CatalogStore::Field::Name, QStringLiteral("Renamed")); } },
        { "a new asset",
            [&] { store.setText(ids[2], CatalogStore::Field::Asset, QStringLiteral("E:\\Other\\r2.png")); } },
        { "new notes", [&] { store.setText(ids[3], CatalogStore::Field::Notes, QString()); } },
        { "a status set", [&] { store.setStatus(ids[4], approved); } },
        { "a status cleared", [&] { store.setStatus(ids[0], std::nullopt); } },
        { "a status renamed", [&] { store.setStatusName(approved, QStringLiteral("Done")); } },
        { "a thumbnail replaced", [&] { store.setThumbnail(ids[2], InProcessHost::testPicture(0), false); } },
        { "a thumbnail removed", [&] { store.clearThumbnail(ids[3]); } },
        { "a category assigned", [&] { store.addRecordCategory(ids[0], cat.category(QStringLiteral("Odd"))); } },
        { "a record added",
            [&] {
                ids.push_back(cat.addRecord({ .asset = QStringLiteral("D:\\Jobs\\Spring\\new.png"),
                    .thumbnail = InProcessHost::testPicture(1) }));
            } },
        { "a record deleted", [&] { store.deleteRecord(ids[1]); } },
        { "a record marked deleted",
            [&] {
                // Deletes with the record kept in the file this time. The index has to drop it
                // just as it dropped the record removed before.
                store.setSetting(QStringLiteral("KeepDeletedRecords"), Variant(true));
                store.deleteRecord(ids[5]);
            } },
        { "a change rolled back",
            [&] {
                // The Change object goes out of scope without a commit, which undoes both the new
                // name and the new record. The index must not keep either; the id pushed here is
                // used by no query.
                CatalogStore::Change change(store);
                store.setText(ids[4], CatalogStore::Field::Name, QStringLiteral("never"));
                ids.push_back(
                    cat.addRecord({ .asset = QStringLiteral("C:\\never.tif"), .name = QStringLiteral("never") }));
            } },
    };
    for (const auto& [what, change] : changes) {
        change();
        agree(what);
    }
    // Still one: the changes made through store were taken in without another full read.
    EXPECT_EQ(store.findIndex().fullLoads(), 1);

    // A change made through another connection is not seen row by row: the whole index is read again.
    other->setText(ids[0], CatalogStore::Field::Name, QStringLiteral("From elsewhere"));
    // The find itself has to notice the foreign change, since nothing else was called on store in
    // between.
    EXPECT_EQ(runFind(store, QStringLiteral("\tName\tis\tfrom ELSEWHERE")), std::vector<qint64> { ids[0] });
    EXPECT_EQ(store.findIndex().fullLoads(), 2);
    agree("a change through another connection");
}

// The index keeps each field's texts one after another in one buffer: a value must match within one record's
// text, never across the end of one and the start of the next, nor over the empty texts between them; and so
// after changes that leave the buffer out of order (a longer text written over a shorter one, a record gone
// from the middle, one come back between others).
TEST(FindIndex, MatchesWithinOneRecordsTextOnly)
{
    InProcessHost host;
    auto cat = host.catalog();
    CatalogStore& store = cat.store();
    std::vector<qint64> ids;
    for (const char* notes : { "xab", "", "", "cdy", "abcd", "", "a", "bcd" })
        ids.push_back(cat.addRecord(
            { .asset = QStringLiteral("D:\\r%1.tif").arg(ids.size()), .notes = QString::fromLatin1(notes) }));
    const auto found = [&](const char* op, const char* value) {
        return runFind(store, QStringLiteral("\tNotes\t%1\t%2").arg(QLatin1String(op), QLatin1String(value)));
    };
    const auto pick = [&](std::initializer_list<int> at) {
        std::vector<qint64> out;
        for (int i : at)
            out.push_back(ids[std::size_t(i)]);
        return out;
    };
    const auto check = [&](const char* after) {
        SCOPED_TRACE(after);
        const std::shared_ptr<CatalogStore> other = CatalogStore::open(store.path());
        for (const char* op : { "contains", "does not contain", "is", "starts with", "ends with" })
            for (const char* value : { "abcd", "bcd", "bc", "abc", "d", "a", "", "yab", "ya", "cdyabcd" }) {
                SCOPED_TRACE(std::string(op) + " " + value);
                EXPECT_EQ(found(op, value),
                    runFind(*other, QStringLiteral("\tNotes\t%1\t%2").arg(QLatin1String(op), QLatin1String(value))));
            }
    };
    // "xab" + "cdy" and "a" + "bcd" stand next to each other, with empty notes between the first two.
    EXPECT_EQ(found("contains", "abcd"), pick({ 4 }));
    EXPECT_EQ(found("contains", "bcd"), pick({ 4, 7 }));
    EXPECT_EQ(found("contains", "bc"), pick({ 4, 7 }));
    EXPECT_TRUE(found("contains", "yab").empty());
    EXPECT_EQ(found("does not contain", "bc"), pick({ 0, 1, 2, 3, 5, 6 }));
    check("nothing changed");

    store.setText(ids[1], CatalogStore::Field::Notes, QStringLiteral("a longer text than before, with abcd"));
    store.setText(ids[6], CatalogStore::Field::Notes, QString());
    store.deleteRecord(ids[2]);
    EXPECT_EQ(found("contains", "abcd"), pick({ 1, 4 }));
    EXPECT_TRUE(found("contains", "yab").empty());
    check("texts out of order");
}

// While changes are batched, the catalog's finds see them at once, before any commit.
TEST(FindIndex, SeesBatchedChangesBeforeTheyAreCommitted)
{
    InProcessHost host;
    auto cat = host.catalog();
    const qint64 id = cat.addRecord(QStringLiteral("C:\\a.tif"));
    // Finds once before the changes, so the index is already in use when they arrive, and shows
    // that the name is not there yet.
    EXPECT_TRUE(runFind(cat.store(), QStringLiteral("\tName\tis\tB.tif")).empty());
    // From here on changes are collected and not committed one by one.
    cat.set(QStringLiteral("SaveChangesImmediately"), Variant(false));
    cat.store().setText(id, CatalogStore::Field::Name, QStringLiteral("b.tif"));
    const qint64 added = cat.addRecord(QStringLiteral("C:\\x\\b.tif"));
    // Makes sure the changes really are uncommitted; otherwise the find below would prove nothing
    // about batching.
    EXPECT_TRUE(cat.store().hasPendingChanges());
    // One match comes from a changed name, the other from a new record whose name is taken from
    // the last part of its asset path.
    EXPECT_EQ(runFind(cat.store(), QStringLiteral("\tName\tis\tB.tif")), (std::vector<qint64> { id, added }));
}

// The index keeps each field's texts in one buffer, a changed text going at its end and the buffer made
// anew once most of it is old texts: through many rounds of changes, a record coming back to life in the
// middle of the others and records going, its finds stay those of a second connection, without a full read.
TEST(FindIndex, StaysRightThroughManyRoundsOfChanges)
{
    InProcessHost host;
    auto cat = host.catalog();
    CatalogStore& store = cat.store();
    store.setSetting(QStringLiteral("KeepDeletedRecords"), Variant(true));
    std::vector<qint64> ids;
    for (int i = 0; i < 40; ++i)
        ids.push_back(cat.addRecord({ .asset = QStringLiteral("D:\\Jobs\\Round\\r%1.png").arg(i),
            .thumbnail = InProcessHost::testPicture(i % 4) }));
    const std::shared_ptr<CatalogStore> other = CatalogStore::open(store.path());
    const QStringList queries {
        QStringLiteral("\tName\tcontains\tround 7 "),
        QStringLiteral("\tName\tends with\tR3.PNG"),
        QStringLiteral("\tNotes\tstarts with\tpass"),
        QStringLiteral("\tFile Name\tis\tr10.png"),
        QStringLiteral("\tThumbnail\tsimilar to\t%1").arg(ids[1]),
    };
    const auto agree = [&](int round) {
        for (const QString& q : queries)
            ASSERT_EQ(runFind(store, q), runFind(*other, q)) << "round " << round << ": " << q.toStdString();
    };
    agree(-1);
    const QString filler(300, QLatin1Char('x'));
    for (int round = 0; round < 30; ++round) {
        for (std::size_t i = 0; i < ids.size(); ++i) {
            if (!store.isLive(ids[i]))
                continue;
            if (round % 3 == 0 || i % 5 == std::size_t(round % 5))
                store.setText(ids[i], CatalogStore::Field::Name,
                    QStringLiteral("round %1 %2 r%3.png").arg(round).arg(filler).arg(i));
            if (i % 7 == std::size_t(round % 7))
                store.setText(ids[i], CatalogStore::Field::Notes, QStringLiteral("pass %1").arg(round));
        }
        if (round == 10)
            store.deleteRecord(ids[20]);
        if (round == 20) {
            // Back to life by hand: it goes in again between its neighbours.
            Query(store.database(), "UPDATE records SET deleted = 0 WHERE id = ?1").bind(1, ids[20]).run();
            store.deleteRecord(ids[39]);
        }
        ASSERT_NO_FATAL_FAILURE(agree(round));
    }
    EXPECT_EQ(store.findIndex().fullLoads(), 1);
    EXPECT_TRUE(store.findIndex().isLive(ids[20]));
    EXPECT_FALSE(store.findIndex().isLive(ids[39]));
    EXPECT_EQ(store.findIndex().folded(ids[20], FindIndex::Column::FileName), QStringLiteral("r20.png"));
}

} // namespace
