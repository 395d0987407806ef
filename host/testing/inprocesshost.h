#pragma once

#include "host/catalogstore.h"
#include "host/host.h"

#include "automation/inprocess.h"
#include "automation/interceptor.h"
#include "platform/files.h"

#include <QDateTime>
#include <QImage>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace velmora::host::testing {

// One record of a test catalog. Only what a test names is set; no file is needed behind the asset.
struct RecordSpec
{
    QString asset {}; // Windows path text, "C:\Jobs\Cover.eps"
    QString name {}; // empty: the asset's file name
    QString type {}; // MacFileType; empty: "TIFF"
    QString notes {};
    QStringList categories {}; // category paths ("Places\Coast"), made when missing
    QString status {}; // a status value's name, made when missing; empty: no status
    std::optional<QDateTime> modified {};
    QImage thumbnail {}; // stored at thumbnail size, with its perceptual hash
};

// Fills one catalog of an InProcessHost straight through the model, without automation calls, so the
// interceptor's log shows only what the code under test does.
//
//     auto cat = host.catalog();                       // a new catalog, at the front
//     const qint64 a = cat.addRecord({.asset = R"(C:\Jobs\a.tif)", .categories = {"Red"}});
//     const qint64 b = cat.addRecord(R"(C:\Jobs\b.eps)", "EPSF");
//     cat.selectRecords({a, b}).selectCategories({"Red"});
class CatalogBuilder
{
public:
    explicit CatalogBuilder(std::shared_ptr<CatalogStore> store)
        : m_store(std::move(store))
    {
    }

    qint64 addRecord(const RecordSpec& wanted);
    qint64 addRecord(const QString& asset, const QString& type = {}, const QStringList& categories = {});
    // Several records at once, named after their assets; returns their ids in order.
    QList<qint64> addRecords(const QStringList& assets, const QString& type = {});

    // The category at the path ("Places\Coast"), made with its parents when missing.
    qint64 category(const QString& path);
    // A new category even when one of that name exists at that place (to test equal names).
    qint64 addCategory(const QString& name, std::optional<qint64> parent = std::nullopt);
    qint64 statusValue(const QString& name);
    qint64 user(const QString& name);
    CatalogBuilder& assign(qint64 recordId, const QString& categoryPath);

    CatalogBuilder& selectRecords(const QList<qint64>& ids);
    // Paths as category(); each is made when missing.
    CatalogBuilder& selectCategories(const QStringList& paths);
    CatalogBuilder& selectCategoryIds(const QList<qint64>& ids);
    // A catalog setting or a host-side one ("UserListLocked").
    CatalogBuilder& set(const QString& setting, const automation::Variant& value);

    CatalogStore& store() const { return *m_store; }
    const std::shared_ptr<CatalogStore>& storePtr() const { return m_store; }
    QString name() const { return m_store->name(); }

private:
    std::shared_ptr<CatalogStore> m_store;
};

// The real host in the test's own process, for tests of the tools.
//
// - A temporary state folder and a temporary drive map: C:, D: and E: and the share \\server\share each
//   map to a folder under root(); writeFile() and friends put files there by their Windows path.
// - connector() hands the code under test an Application whose every call, and every call on the
//   objects it gives out, goes through interceptor(): callTexts() for order assertions
//   ("Record.Asset("D:\x.tif") put"), failOn() to make the n-th call of a member fail.
// - catalog() makes a catalog and brings it to the front; CatalogBuilder fills it quickly.
// - application() and store() reach the same host without the interceptor, for the test's own
//   checks, which then do not show in the log.
//
//     InProcessHost host;
//     auto cat = host.catalog();
//     cat.selectRecords(cat.addRecords({R"(C:\a.tif)", R"(C:\b.tif)"}));
//     host.failOn("Categories", "Add", 2, 5, "refused");   // the second Add fails with 5
//     runTool(host.connector());
//     EXPECT_EQ(host.callTexts("Add").size(), 2);
//
// Needs the QApplication of the tests' main (for the clipboard, offscreen).
class InProcessHost
{
public:
    InProcessHost();
    ~InProcessHost();
    InProcessHost(const InProcessHost&) = delete;
    InProcessHost& operator=(const InProcessHost&) = delete;

    automation::Connector& connector() { return *m_connector; }
    // setRunning(false) / failNextCreations(n): the host as if it were not running.
    automation::InProcessConnector& inProcessConnector() { return *m_connector; }
    automation::Interceptor& interceptor() { return m_interceptor; }

    // Makes the `occurrence`-th call (from 1) of object.member fail, `repeat` times in a row.
    void failOn(const QString& object, const QString& member, int occurrence, int number,
        const QString& description = QStringLiteral("Injected failure"), int repeat = 1);
    QStringList callTexts(const QString& filter = {}) const { return m_interceptor.callTexts(filter); }
    void clearLog() { m_interceptor.clearLog(); }

    Host& host() { return *m_host; }
    automation::DispatchPtr application() { return m_host->application(); }
    const platform::Files& files() const { return m_files; }

    // The folder under which the drives lie, and where a Windows path lands.
    QString root() const { return m_root.path(); }
    QString nativePath(const QString& windowsPath) const { return m_files.toNative(windowsPath); }

    // Files by Windows path; parent folders are made. Each returns the native path.
    QString writeFile(const QString& windowsPath, const QByteArray& content);
    QString makeFolder(const QString& windowsPath);
    // A picture in "PNG", "JPEG", "BMP" or "GIF"; quality as QImage::save takes it.
    QString writePicture(
        const QString& windowsPath, const QImage& picture, const char* format = "PNG", int quality = -1);
    // An EPS file that the host types "EPSF"; with plates, the four plate files beside it, named after
    // the main file plus ".C", ".M", ".Y", ".K".
    QString writeEps(const QString& windowsPath, bool withPlates = false);
    bool exists(const QString& windowsPath) const;

    // A new catalog in the host, at the front. Names must differ within one InProcessHost.
    CatalogBuilder catalog(const QString& name = QStringLiteral("Test"));
    CatalogBuilder frontCatalog();
    std::shared_ptr<CatalogStore> store() { return m_host->frontCatalog(); }

    // A picture with a shape of its own for each seed: pictures of different seeds are not similar,
    // the same seed at another size or quality is.
    static QImage testPicture(int seed, QSize size = QSize(320, 240));

private:
    QTemporaryDir m_root;
    platform::Files m_files;
    std::unique_ptr<Host> m_host;
    automation::Interceptor m_interceptor;
    std::unique_ptr<automation::InProcessConnector> m_connector;
};

} // namespace velmora::host::testing
