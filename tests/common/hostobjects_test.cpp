// Every member of the host wrappers, called against the real host in-process: the call must reach the member the
// wrapper means, under the dispatch id the host's interface gives it (or by name where the interface gives none).
// A wrong id in a wrapper would reach another member, or none, and show here before it ships in a tool.

#include "common/hostobjects.h"

#include "host/testing/inprocesshost.h"

#include <gtest/gtest.h>

#include <functional>

using namespace velmora;
using automation::InvokeKind;
using automation::kNoDispId;
using host::testing::InProcessHost;

namespace {

// The wrappers the rows act on, refilled at the start of each call style. Rows receive them by
// reference at call time, which lets the table be a constant built before any host exists.
struct Objects
{
    common::Application application;
    common::Catalog catalog;
    common::Record record;
    common::Category category;
    common::StatusValue status;
    common::User user;
    common::CatalogingOptions options;
    // The two ids are set once during setup and stay the same for both passes. Rows narrow them to
    // qint32 when they call itemByID.
    qint64 recordId = 0;
    qint64 statusId = 0;
};

// One row pairs a wrapper call with the record it must leave in the host's log. Object and member
// are the host's names, not the C++ ones: right(4) has to arrive as Right4 on User, and setName as
// Name with the kind PropertyPut.
struct Case
{
    const char* object;
    const char* member;
    qint32 dispId; // kNoDispId: the interface names the member only
    InvokeKind kind;
    // Return values are dropped, as a row tests where the call lands and not what it yields. A
    // call may take several steps, such as statusValues() and then itemByID(), but only the last
    // one is compared with the row.
    std::function<void(Objects&)> call;
};

// Rows run from top to bottom against one host, so whatever a setter changes is still there for
// later rows and for the second pass. Several setters write back the value from setup, such as
// "Red" for the category name and the same path for Asset. CopyThumbnail comes before
// PasteThumbnail, so a copy has been made by the time of the paste. A new member needs one row for
// each kind of access.
const Case kCases[] = {
    { "Application", "Catalogs", 3, InvokeKind::PropertyGet, [](Objects& o) { o.application.catalogs(); } },
    { "Application", "FrontCatalog", 7, InvokeKind::PropertyGet, [](Objects& o) { o.application.frontCatalog(); } },
    { "Application", "CatalogingOptions", 8, InvokeKind::PropertyGet,
        [](Objects& o) { o.application.catalogingOptions(); } },

    { "Catalog", "Records", 3, InvokeKind::PropertyGet, [](Objects& o) { o.catalog.records(); } },
    { "Catalog", "SelectedRecords", 7, InvokeKind::PropertyGet, [](Objects& o) { o.catalog.selectedRecords(); } },
    { "Catalog", "Categories", 9, InvokeKind::PropertyGet, [](Objects& o) { o.catalog.categories(); } },
    { "Catalog", "SelectedCategories", 10, InvokeKind::PropertyGet,
        [](Objects& o) { o.catalog.selectedCategories(); } },
    { "Catalog", "StatusValues", 12, InvokeKind::PropertyGet, [](Objects& o) { o.catalog.statusValues(); } },
    { "Catalog", "CollectionFolderMode", 13, InvokeKind::PropertyGet,
        [](Objects& o) { o.catalog.collectionFolderMode(); } },
    { "Catalog", "CollectionFolderMode", 13, InvokeKind::PropertyPut,
        [](Objects& o) { o.catalog.setCollectionFolderMode(2); } },
    { "Catalog", "FlushLogConstantly", 25, InvokeKind::PropertyGet,
        [](Objects& o) { o.catalog.flushLogConstantly(); } },
    { "Catalog", "FlushLogConstantly", 25, InvokeKind::PropertyPut,
        [](Objects& o) { o.catalog.setFlushLogConstantly(true); } },
    { "Catalog", "KeepDeletedRecords", 27, InvokeKind::PropertyGet,
        [](Objects& o) { o.catalog.keepDeletedRecords(); } },
    { "Catalog", "KeepDeletedRecords", 27, InvokeKind::PropertyPut,
        [](Objects& o) { o.catalog.setKeepDeletedRecords(false); } },
    { "Catalog", "LoggingEnabled", 28, InvokeKind::PropertyGet, [](Objects& o) { o.catalog.loggingEnabled(); } },
    { "Catalog", "LoggingEnabled", 28, InvokeKind::PropertyPut,
        [](Objects& o) { o.catalog.setLoggingEnabled(false); } },
    { "Catalog", "SaveLogToFile", 29, InvokeKind::PropertyGet, [](Objects& o) { o.catalog.saveLogToFile(); } },
    { "Catalog", "SaveLogToFile", 29, InvokeKind::PropertyPut, [](Objects& o) { o.catalog.setSaveLogToFile(false); } },
    { "Catalog", "LogFileName", 30, InvokeKind::PropertyGet, [](Objects& o) { o.catalog.logFileName(); } },
    { "Catalog", "LogFileName", 30, InvokeKind::PropertyPut, [](Objects& o) { o.catalog.setLogFileName({}); } },
    { "Catalog", "Users", 33, InvokeKind::PropertyGet, [](Objects& o) { o.catalog.users(); } },
    { "Catalog", "SaveChangesImmediately", 35, InvokeKind::PropertyGet,
        [](Objects& o) { o.catalog.saveChangesImmediately(); } },
    { "Catalog", "SaveChangesImmediately", 35, InvokeKind::PropertyPut,
        [](Objects& o) { o.catalog.setSaveChangesImmediately(true); } },
    { "Catalog", "Find", 45, InvokeKind::Method,
        [](Objects& o) { o.catalog.find(QStringLiteral("and\tName\tis\tnothing-has-this-name"), false); } },
    { "Catalog", "CatalogAsset", 50, InvokeKind::Method,
        [](Objects& o) { o.catalog.catalogAsset(QStringLiteral("C:\\Pictures")); } },
    { "Catalog", "Name", kNoDispId, InvokeKind::PropertyGet, [](Objects& o) { o.catalog.name(); } },

    { "Record", "Asset", 11, InvokeKind::PropertyGet, [](Objects& o) { o.record.asset(); } },
    { "Record", "Asset", 11, InvokeKind::PropertyPut,
        [](Objects& o) { o.record.setAsset(QStringLiteral("C:\\Pictures\\one.png")); } },
    { "Record", "RecordID", 23, InvokeKind::PropertyGet, [](Objects& o) { o.record.recordID(); } },
    { "Record", "Categories", 25, InvokeKind::PropertyGet, [](Objects& o) { o.record.categories(); } },
    { "Record", "Update", 35, InvokeKind::Method, [](Objects& o) { o.record.update(true); } },
    { "Record", "CopyThumbnail", kNoDispId, InvokeKind::Method, [](Objects& o) { o.record.copyThumbnail(); } },
    { "Record", "PasteThumbnail", 41, InvokeKind::Method, [](Objects& o) { o.record.pasteThumbnail(); } },
    { "Record", "Name", kNoDispId, InvokeKind::PropertyGet, [](Objects& o) { o.record.name(); } },
    { "Record", "Name", kNoDispId, InvokeKind::PropertyPut,
        [](Objects& o) { o.record.setName(QStringLiteral("one.png")); } },
    { "Record", "Notes", kNoDispId, InvokeKind::PropertyGet, [](Objects& o) { o.record.notes(); } },
    { "Record", "MacFileType", kNoDispId, InvokeKind::PropertyGet, [](Objects& o) { o.record.macFileType(); } },
    { "Record", "AssetModificationDate", kNoDispId, InvokeKind::PropertyGet,
        [](Objects& o) { o.record.assetModificationDate(); } },
    { "Record", "Status", kNoDispId, InvokeKind::PropertyPutRef, [](Objects& o) { o.record.setStatus(o.status); } },

    { "Category", "Name", 1, InvokeKind::PropertyGet, [](Objects& o) { o.category.name(); } },
    { "Category", "Name", 1, InvokeKind::PropertyPut, [](Objects& o) { o.category.setName(QStringLiteral("Red")); } },
    { "Category", "SubCategories", 5, InvokeKind::PropertyGet, [](Objects& o) { o.category.subCategories(); } },

    { "StatusValue", "Name", kNoDispId, InvokeKind::PropertyGet, [](Objects& o) { o.status.name(); } },
    { "StatusValue", "ID", kNoDispId, InvokeKind::PropertyGet, [](Objects& o) { o.status.id(); } },
    { "StatusValues", "ItemByID", kNoDispId, InvokeKind::Method,
        [](Objects& o) { o.catalog.statusValues().itemByID(qint32(o.statusId)); } },
    { "Records", "ItemByID", kNoDispId, InvokeKind::Method,
        [](Objects& o) { o.catalog.records().itemByID(qint32(o.recordId)); } },

    { "User", "Right4", 4, InvokeKind::PropertyGet, [](Objects& o) { o.user.right(4); } },
    { "User", "Right5", 5, InvokeKind::PropertyPut, [](Objects& o) { o.user.setRight(5, true); } },
    { "User", "Right6", 6, InvokeKind::PropertyGet, [](Objects& o) { o.user.right(6); } },
    { "User", "Right7", 7, InvokeKind::PropertyPut, [](Objects& o) { o.user.setRight(7, false); } },
    { "User", "Right8", 8, InvokeKind::PropertyGet, [](Objects& o) { o.user.right(8); } },

    { "CatalogingOptions", "CatalogingAction", kNoDispId, InvokeKind::PropertyGet,
        [](Objects& o) { o.options.catalogingAction(); } },
    { "CatalogingOptions", "CatalogingAction", kNoDispId, InvokeKind::PropertyPut,
        [](Objects& o) { o.options.setCatalogingAction(0); } },
    { "CatalogingOptions", "AddDuplicateAssets", kNoDispId, InvokeKind::PropertyGet,
        [](Objects& o) { o.options.addDuplicateAssets(); } },
    { "CatalogingOptions", "AddDuplicateAssets", kNoDispId, InvokeKind::PropertyPut,
        [](Objects& o) { o.options.setAddDuplicateAssets(false); } },
    { "CatalogingOptions", "CountAssetsFirst", 9, InvokeKind::PropertyGet,
        [](Objects& o) { o.options.countAssetsFirst(); } },
    { "CatalogingOptions", "CountAssetsFirst", 9, InvokeKind::PropertyPut,
        [](Objects& o) { o.options.setCountAssetsFirst(true); } },
    { "CatalogingOptions", "ExcludeDamagedAssets", 11, InvokeKind::PropertyGet,
        [](Objects& o) { o.options.excludeDamagedAssets(); } },
    { "CatalogingOptions", "ExcludeDamagedAssets", 11, InvokeKind::PropertyPut,
        [](Objects& o) { o.options.setExcludeDamagedAssets(false); } },
    { "CatalogingOptions", "ColorThumbnailQuality", 14, InvokeKind::PropertyPut,
        [](Objects& o) { o.options.setColorThumbnailQuality(0); } },
    { "CatalogingOptions", "GrayscaleThumbnailQuality", 15, InvokeKind::PropertyPut,
        [](Objects& o) { o.options.setGrayscaleThumbnailQuality(0); } },
    { "CatalogingOptions", "LineArtThumbnailQuality", 16, InvokeKind::PropertyPut,
        [](Objects& o) { o.options.setLineArtThumbnailQuality(0); } },
    { "CatalogingOptions", "OptimizeThumbnails", 19, InvokeKind::PropertyPut,
        [](Objects& o) { o.options.setOptimizeThumbnails(false); } },
    { "CatalogingOptions", "StoredThumbnailUse", 20, InvokeKind::PropertyPut,
        [](Objects& o) { o.options.setStoredThumbnailUse(0); } },
    { "CatalogingOptions", "ExcludedAssets", 23, InvokeKind::PropertyGet,
        [](Objects& o) { o.options.excludedAssets(); } },
    { "CatalogingOptions", "ExcludedAssets", 23, InvokeKind::PropertyPut,
        [](Objects& o) { o.options.setExcludedAssets({}); } },
};

// Runs the whole table twice, first with wrappers that call by id and then with wrappers that call
// by name. Each row is checked for the object and member the host reached, the kind of call, and
// the id and name that were sent.
TEST(HostWrappers, EveryMemberReachesTheHostUnderItsDispatchId)
{
    // Declared before the Objects below, so it is destroyed after the wrappers that refer to its
    // objects.
    InProcessHost host;
    // The same path serves the record added below, the Asset setter row and, through its folder,
    // the CatalogAsset row.
    host.writePicture(QStringLiteral("C:\\Pictures\\one.png"), InProcessHost::testPicture(1));
    host::testing::CatalogBuilder cat = host.catalog();
    Objects o;
    o.recordId = cat.addRecord(QStringLiteral("C:\\Pictures\\one.png"));
    // The status value, category and user must exist before the loop, because item(0) and
    // item("ann") fetch them to fill the wrappers.
    o.statusId = cat.statusValue(QStringLiteral("Approved"));
    cat.category(QStringLiteral("Red"));
    cat.user(QStringLiteral("ann"));
    // Gives the SelectedRecords row a selection to read.
    cat.selectRecords({ o.recordId });

    // The host and its data are not rebuilt between the passes; only the wrappers are.
    for (const common::CallStyle style : { common::CallStyle::ById, common::CallStyle::ByName }) {
        // The style is given to the Application alone. Every other wrapper is obtained from it, so
        // the id checks on Catalog, Record and the rest also prove that the style is handed down.
        o.application
            = common::Application(host.connector().createObject(QStringLiteral("Velmora.Application")), style);
        // The order matters from here on: the catalog comes from the application, and the record,
        // category, status and user come from the catalog. These calls are logged too, but the log
        // is cleared before the first row.
        o.catalog = o.application.frontCatalog();
        o.record = o.catalog.records().itemByID(qint32(o.recordId));
        o.category = o.catalog.categories().item(0);
        o.status = o.catalog.statusValues().item(0);
        o.user = o.catalog.users().item(QStringLiteral("ann"));
        o.options = o.application.catalogingOptions();

        for (const Case& c : kCases) {
            // Labels a failure with its row and pass, for example "Catalog.Find (by id)", since
            // both passes run the same rows.
            const QString what
                = QStringLiteral("%1.%2 (%3)")
                      .arg(QLatin1String(c.object), QLatin1String(c.member),
                          style == common::CallStyle::ById ? QStringLiteral("by id") : QStringLiteral("by name"));
            // Without this a wrapper that sent nothing would be judged by the record the previous
            // row left behind.
            host.clearLog();
            try {
                c.call(o);
            } catch (const automation::Error& error) {
                // A host error fails this row only, and the loop goes on, so one run can report
                // several broken members.
                ADD_FAILURE() << what.toStdString() << " failed: " << error.description().toStdString();
                continue;
            }
            // The local list keeps the records alive for the reference taken from it below.
            const QList<automation::CallRecord> calls = host.interceptor().calls();
            // Reading the last entry of an empty list is not allowed, so this has to be an ASSERT.
            // It leaves the whole test, including any pass still to come.
            ASSERT_FALSE(calls.isEmpty()) << what.toStdString();
            const automation::CallRecord& last = calls.last();
            // Matters most for rows that go through a collection: the ItemByID call starts at
            // Catalog but must end on StatusValues or Records.
            EXPECT_EQ(last.object, QLatin1String(c.object)) << what.toStdString();
            // The host names the member it reached: by id first, so a wrong id shows as another name.
            EXPECT_EQ(last.member, QLatin1String(c.member)) << what.toStdString();
            // A getter and its setter can share name and id, as CollectionFolderMode does with 13,
            // so the kind alone tells them apart.
            EXPECT_EQ(last.kind, c.kind) << what.toStdString();
            // Record.Asset expects 11 in the first pass and kNoDispId in the second. Record.Name
            // expects kNoDispId in both, because its row has no id.
            const qint32 expectedId = style == common::CallStyle::ById ? c.dispId : kNoDispId;
            EXPECT_EQ(last.sent.dispId, expectedId) << what.toStdString();
            // Checked in both passes, so a wrapper has to send the member's name along even when
            // it calls by id. Letter case may differ from the row.
            EXPECT_EQ(last.sent.name.compare(QLatin1String(c.member), Qt::CaseInsensitive), 0)
                << what.toStdString() << " sent the name " << last.sent.name.toStdString();
        }
    }
}

} // namespace
