/*
 * Builds the one member table through which automation clients drive a catalog: each name is bound
 * to a small function that turns the arguments into calls on the object's CatalogStore and the
 * result into a Variant. Live objects come back as collections, bulk data as JSON text. Records
 * pass through two lists kept in the store: a find or ShowAllRecords sets the current records, and
 * the selection is set apart from them. Cataloging goes through a Cataloger made for the call, and
 * its options belong to the host model, not to the store.
 */
#include "cataloger.h"
#include "catalogstore.h"
#include "database.h"
#include "find.h"
#include "findindex.h"
#include "hosterrors.h"
#include "hostmodel.h"
#include "objects.h"
#include "settings.h"

#include "automation/deferredanswer.h"

#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>

namespace velmora::host {

using automation::DispatchPtr;
using automation::Error;
using automation::MemberTable;
using automation::Variant;
using automation::VariantList;
namespace err = automation::err;

namespace {

// JSON goes to the client as plain text inside a string Variant, written compactly because a whole
// answer has to fit one message.
Variant json(const QJsonArray& a)
{
    return Variant(QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact)));
}

Variant json(const QJsonObject& o)
{
    return Variant(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
}

// Reads ids separated by commas, semicolons or white space, keeping the order of first mention:
// "7, 3;3 9" gives 7, 3, 9. The first part that is no number, or that names no live record, raises
// an error and no list comes back, so a caller that parses before it stores changes nothing on bad
// input. Empty text gives an empty list.
std::vector<qint64> parseIds(const QString& text, const CatalogStore& store)
{
    std::vector<qint64> ids;
    static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
    for (const QString& part : text.split(separators, Qt::SkipEmptyParts)) {
        bool ok = false;
        const qint64 id = part.toLongLong(&ok);
        if (!ok)
            throw Error(err::InvalidProcedureCall, QStringLiteral("\"%1\" is not a record id").arg(part));
        if (!store.isLive(id))
            throw Error(err::SubscriptOutOfRange,
                QStringLiteral("The catalog %1 has no record with the id %2").arg(store.name()).arg(id));
        // A repeated id is dropped by searching the list so far, not by sorting, because the order
        // given becomes the order of the selection.
        if (std::find(ids.begin(), ids.end(), id) == ids.end())
            ids.push_back(id);
    }
    return ids;
}

// Runs a find and makes what it found the current record set; answers how many.
Variant find(CatalogStore& store, const QString& query, bool narrow)
{
    // The ids have to come from runFind in ascending order: both the intersection and the binary
    // search below rely on it, and nothing here sorts them.
    std::vector<qint64> found = runFind(store, query);
    if (narrow) {
        std::vector<qint64> current = store.currentRecords();
        // Only this copy is sorted, as set_intersection needs; the store's own order is not
        // touched. With 2, 5, 9 found and 9, 4, 2 current, the copy becomes 2, 4, 9 and the result
        // is 2, 9.
        std::sort(current.begin(), current.end());
        std::vector<qint64> both;
        std::set_intersection(found.begin(), found.end(), current.begin(), current.end(), std::back_inserter(both));
        found = std::move(both);
    }
    // Taken now, because the list is moved into the store before the count is logged and returned.
    const qint32 count = qint32(found.size());
    // A record the new set does not show leaves the selection (the rest keep their order): what a tool acts on is
    // what the person sees selected.
    std::vector<qint64> selected = store.selectedRecords();
    // This has to run while the found list is still here, before it is moved away. With 2 and 9
    // found, a selection of 9, 4, 2 becomes 9, 2 and one record counts as hidden.
    const auto hidden
        = std::erase_if(selected, [&](qint64 id) { return !std::binary_search(found.begin(), found.end(), id); });
    store.setCurrentRecords(std::move(found));
    // The selection is written back only when something left it; otherwise the store keeps the one
    // it has.
    if (hidden > 0)
        store.setSelectedRecords(std::move(selected));
    store.log(QStringLiteral("Find: %1 found").arg(count));
    return Variant(count);
}

// The array follows the order of the ids given, so a listing shows the order of its record set or
// selection. No ids give an empty array.
QJsonArray recordsJson(const CatalogStore& store, const std::vector<qint64>& ids)
{
    QJsonArray out;
    for (qint64 id : ids)
        out.append(store.recordJson(id));
    return out;
}

// The ids of one listing, or of one page of it: `count` ids from position `first` (all the rest when
// count is negative).
std::vector<qint64> listingIds(const CatalogStore& store, const QString& which, qint64 first, qint64 count)
{
    // Both ends are clamped to the list: of 10 ids, first 8 and count 5 give the two at positions
    // 8 and 9, and a first beyond the end gives an empty page. A negative first is not handled
    // here; RecordsJson refuses it before calling.
    const auto page = [&](const std::vector<qint64>& ids) {
        const auto begin = ids.begin() + std::min<qint64>(first, qint64(ids.size()));
        const auto end = count < 0 ? ids.end() : begin + std::min<qint64>(count, ids.end() - begin);
        return std::vector<qint64>(begin, end);
    };
    if (which == QLatin1String("current"))
        return page(store.currentRecords());
    if (which == QLatin1String("selected"))
        return page(store.selectedRecords());
    if (which == QLatin1String("all")) {
        std::vector<qint64> ids;
        // The numbers tie the values to their places: first is bound as ?1 and goes to OFFSET,
        // count as ?2 and goes to LIMIT, where a negative count means no limit. Without the fixed
        // order by id, consecutive pages could repeat or miss records.
        Query q(store.database(), "SELECT id FROM records ORDER BY id LIMIT ?2 OFFSET ?1");
        q.bind(1, first).bind(2, count);
        while (q.next())
            ids.push_back(q.int64(0));
        return ids;
    }
    // The names are compared exactly, so the caller passes them already trimmed and in lower case.
    throw Error(err::InvalidProcedureCall,
        QStringLiteral("RecordsJson lists \"current\", \"selected\" or \"all\", not \"%1\"").arg(which));
}

} // namespace

// The table is built at the first call and then shared by all catalog objects. Its functions
// therefore capture no object and get the one they work on as their first parameter.
const MemberTable<CatalogObject>& CatalogObject::table()
{
    using C = CatalogObject;
    static const MemberTable<C> t = [] {
        MemberTable<C> m(QStringLiteral("Catalog"));
        m.property(QStringLiteral("Records"), 3, [](C& c, const VariantList&) {
            // Called for its check alone: it raises the error for a closed catalog now, before a
            // collection over that store is handed out. Other members below do the same where they
            // would otherwise not notice the closing.
            c.store->database();
            return Variant(DispatchPtr(std::make_shared<RecordsCollection>(c.store, c.model)));
        });
        m.property(QStringLiteral("SelectedRecords"), 7, [](C& c, const VariantList&) {
            c.store->database();
            return Variant(DispatchPtr(std::make_shared<SelectedRecordsCollection>(c.store, c.model)));
        });
        m.property(QStringLiteral("Categories"), 9, [](C& c, const VariantList&) {
            c.store->database();
            return Variant(DispatchPtr(std::make_shared<CategoriesCollection>(c.store, std::nullopt)));
        });
        m.property(QStringLiteral("SelectedCategories"), 10, [](C& c, const VariantList&) {
            c.store->database();
            return Variant(DispatchPtr(std::make_shared<SelectedCategoriesCollection>(c.store)));
        });
        m.property(QStringLiteral("StatusValues"), 12, [](C& c, const VariantList&) {
            c.store->database();
            return Variant(DispatchPtr(std::make_shared<StatusValuesCollection>(c.store)));
        });
        m.property(QStringLiteral("Users"), 33, [](C& c, const VariantList&) {
            c.store->database();
            return Variant(DispatchPtr(std::make_shared<UsersCollection>(c.store)));
        });
        // Each catalog setting becomes a property that can be read and written. The name is
        // captured by value, since the functions outlive this loop.
        for (const SettingDef& def : catalogSettingDefs()) {
            const QString name = def.name;
            m.property(
                name, def.dispId, [name](C& c, const VariantList&) { return c.store->setting(name); },
                [name](C& c, const VariantList&, const Variant& v) { c.store->setSetting(name, v); });
        }
        // After the dispatch id come the fewest and the most arguments, here 1 and 2. That is why
        // args[0] is read without a look at the size and args[1] only after one.
        m.method(QStringLiteral("Find"), 45, 1, 2, [](C& c, const VariantList& args) {
            // The second argument narrows the find to the current record set; without it, or with
            // False, the whole catalog is searched.
            const QString query = args[0].toString();
            const bool narrow = args.size() > 1 && args[1].toBool();
            // While Find's index is still being read, the call waits for it and the other clients are served.
            FindIndex& index = c.store->findIndex();
            // Starting the build and asking whether it runs are separate steps: an index that is
            // ready, or that is not building after this, leads to the direct find at the end.
            if (!index.ready())
                index.buildInBackground();
            if (index.building()) {
                // Without a deferred answer the call cannot be left open, so it falls through to
                // the direct find.
                if (automation::DeferredAnswerPtr answer = automation::deferAnswer()) {
                    // The query and the flag are copied because the arguments do not last until
                    // the index is ready, and the weak pointer keeps a waiting find from holding a
                    // closed catalog's store alive. Errors must end in answer->fail: the call that
                    // would have carried them has returned, and the client would go on waiting. A
                    // narrowed find uses the record set that is current when this runs, not the
                    // one at the time of the call.
                    index.whenReady([answer, store = std::weak_ptr<CatalogStore>(c.store), query, narrow] {
                        try {
                            const std::shared_ptr<CatalogStore> open = store.lock();
                            if (!open)
                                throw Error(herr::CatalogClosed, QStringLiteral("The catalog is closed"));
                            answer->resolve(find(*open, query, narrow));
                        } catch (const Error& e) {
                            answer->fail(e);
                        } catch (const std::exception& e) {
                            answer->fail(Error(err::AutomationError,
                                QStringLiteral("Automation error: %1").arg(QString::fromLocal8Bit(e.what()))));
                        }
                    });
                    // The count reaches the client later through the deferred answer; this empty
                    // value is not the find's result.
                    return Variant();
                }
            }
            return find(*c.store, query, narrow);
        });
        // Runs the whole cataloging before it returns and counts only records added or updated: 3
        // added, 2 updated and 4 skipped give 5. A result of 0 can therefore mean that all files
        // were skipped or excluded; the reasons are in the report of CatalogAssetJson.
        m.method(QStringLiteral("CatalogAsset"), 50, 1, 1, [](C& c, const VariantList& args) {
            const CatalogingReport report = Cataloger(*c.store, *c.model).catalog(args[0].toString());
            return Variant(qint32(report.added + report.updated));
        });
        m.property(QStringLiteral("Name"), automation::kNoDispId, [](C& c, const VariantList&) {
            c.store->database();
            return Variant(c.store->name());
        });
        m.property(QStringLiteral("Path"), automation::kNoDispId, [](C& c, const VariantList&) {
            c.store->database();
            return Variant(c.store->path());
        });

        // Control members.
        m.method(QStringLiteral("CatalogAssetJson"), automation::kNoDispId, 1, 1, [](C& c, const VariantList& args) {
            return json(Cataloger(*c.store, *c.model).catalog(args[0].toString()).toJson());
        });
        // All ids are parsed before the selection is replaced, so one bad id leaves the old
        // selection as it was. Empty text clears it.
        m.method(QStringLiteral("SelectRecordsByID"), automation::kNoDispId, 1, 1, [](C& c, const VariantList& args) {
            c.store->setSelectedRecords(parseIds(args[0].toString(), *c.store));
            return Variant(qint32(c.store->selectedRecords().size()));
        });
        // Selects the current record set, not the whole catalog: after a find, these are the
        // records it found.
        m.method(QStringLiteral("SelectAllRecords"), automation::kNoDispId, 0, 0, [](C& c, const VariantList&) {
            c.store->setSelectedRecords(c.store->currentRecords());
            return Variant(qint32(c.store->selectedRecords().size()));
        });
        m.method(QStringLiteral("SelectNoRecords"), automation::kNoDispId, 0, 0, [](C& c, const VariantList&) {
            c.store->setSelectedRecords({});
            return Variant();
        });
        // Paths are separated by '|', and all are looked up before the selection changes, so an
        // unknown path leaves the old one in place.
        m.method(
            QStringLiteral("SelectCategoriesByPath"), automation::kNoDispId, 1, 1, [](C& c, const VariantList& args) {
                std::vector<qint64> ids;
                for (const QString& path : args[0].toString().split(u'|', Qt::SkipEmptyParts)) {
                    const std::optional<qint64> id = c.store->findCategoryPath(path);
                    if (!id)
                        throw Error(err::SubscriptOutOfRange,
                            QStringLiteral("The catalog %1 has no category %2").arg(c.store->name(), path));
                    // Compared by id and not by text, since two spellings may lead to the same
                    // category.
                    if (std::find(ids.begin(), ids.end(), *id) == ids.end())
                        ids.push_back(*id);
                }
                c.store->setSelectedCategories(std::move(ids));
                return Variant(qint32(c.store->selectedCategories().size()));
            });
        m.method(QStringLiteral("SelectNoCategories"), automation::kNoDispId, 0, 0, [](C& c, const VariantList&) {
            c.store->setSelectedCategories({});
            return Variant();
        });
        m.method(QStringLiteral("ShowAllRecords"), automation::kNoDispId, 0, 0, [](C& c, const VariantList&) {
            c.store->showAllRecords();
            return Variant(qint32(c.store->currentRecords().size()));
        });
        m.method(QStringLiteral("AddStatusValue"), automation::kNoDispId, 1, 1, [](C& c, const VariantList& args) {
            const qint64 id = c.store->addStatusValue(args[0].toString());
            return Variant(DispatchPtr(std::make_shared<StatusValueObject>(c.store, id)));
        });
        m.method(QStringLiteral("SetSetting"), automation::kNoDispId, 2, 2, [](C& c, const VariantList& args) {
            const QString name = args[0].toString();
            // Catalog settings go to the store, cataloging options to the host model. The two
            // lists must not share a name: this member looks in the catalog settings first, while
            // Setting looks in the cataloging options first.
            if (findSetting(catalogSettingDefs(), name))
                c.store->setSetting(name, args[1]);
            else if (findSetting(catalogingOptionDefs(), name))
                c.model->setOption(name, args[1]);
            else
                throw Error(err::InvalidProcedureCall, QStringLiteral("There is no setting %1").arg(name));
            return Variant();
        });
        m.method(QStringLiteral("Setting"), automation::kNoDispId, 1, 1, [](C& c, const VariantList& args) {
            const QString name = args[0].toString();
            if (findSetting(catalogingOptionDefs(), name))
                return c.model->option(name);
            // A name that is no cataloging option goes to the store unchecked, and the answer for
            // an unknown one is the store's.
            return c.store->setting(name);
        });
        m.method(QStringLiteral("SaveChanges"), automation::kNoDispId, 0, 0, [](C& c, const VariantList&) {
            c.store->commitPending();
            return Variant();
        });
        // A big catalog's listing does not fit one message: callers ask for it in pages.
        m.method(QStringLiteral("RecordsJson"), automation::kNoDispId, 0, 3, [](C& c, const VariantList& args) {
            const QString which = args.isEmpty() ? QStringLiteral("current") : args[0].toString().trimmed().toLower();
            const qint64 first = args.size() > 1 ? args[1].toInt() : 0;
            const qint64 count = args.size() > 2 ? args[2].toInt() : -1;
            // Inside, a count of -1 means all the rest, but only as the default: a negative count
            // given by the caller is refused, hence the test of the number of arguments. With
            // "all", 200 and 100, the page holds positions 200 to 299.
            if (first < 0 || (args.size() > 2 && count < 0))
                throw Error(err::InvalidProcedureCall,
                    QStringLiteral("RecordsJson pages start at 0 and hold 0 or more records, not %1 from %2")
                        .arg(count)
                        .arg(first));
            return json(recordsJson(*c.store, listingIds(*c.store, which, first, count)));
        });
        // Without arguments the tree nested, as long as it fits one answer; with them a page of it, flat.
        m.method(QStringLiteral("CategoriesJson"), automation::kNoDispId, 0, 2, [](C& c, const VariantList& args) {
            if (args.isEmpty())
                return json(c.store->categoriesJson());
            // One argument is enough for the flat form: 0 alone lists all categories flat, while
            // no argument gives them nested.
            const qint64 first = args[0].toInt();
            const qint64 count = args.size() > 1 ? args[1].toInt() : -1;
            if (first < 0 || (args.size() > 1 && count < 0))
                throw Error(err::InvalidProcedureCall,
                    QStringLiteral("CategoriesJson pages start at 0 and hold 0 or more categories, not %1 from %2")
                        .arg(count)
                        .arg(first));
            return json(c.store->categoriesPage(first, count));
        });
        m.method(QStringLiteral("StatusValuesJson"), automation::kNoDispId, 0, 0,
            [](C& c, const VariantList&) { return json(c.store->statusValuesJson()); });
        m.method(QStringLiteral("UsersJson"), automation::kNoDispId, 0, 0,
            [](C& c, const VariantList&) { return json(c.store->usersJson()); });
        m.method(QStringLiteral("SettingsJson"), automation::kNoDispId, 0, 0, [](C& c, const VariantList&) {
            return json(QJsonObject { { QStringLiteral("catalog"), c.store->settingsJson() },
                { QStringLiteral("catalogingOptions"), c.model->optionsJson() } });
        });
        // Selected records are written out in full, in selection order; categories carry only
        // their id, name and path.
        m.method(QStringLiteral("SelectionJson"), automation::kNoDispId, 0, 0, [](C& c, const VariantList&) {
            QJsonArray categories;
            for (qint64 id : c.store->selectedCategories())
                categories.append(
                    QJsonObject { { QStringLiteral("id"), id }, { QStringLiteral("name"), c.store->categoryName(id) },
                        { QStringLiteral("path"), c.store->categoryPath(id) } });
            return json(QJsonObject { { QStringLiteral("records"), recordsJson(*c.store, c.store->selectedRecords()) },
                { QStringLiteral("categories"), categories } });
        });
        // The journal: the runs, newest first, and undoing one (the newest undoable without a number). The second
        // argument of UndoJson says what becomes of records whose files the run deleted: "ask" (the default: the
        // answer names the files and nothing is undone), "restore" or "leave".
        m.method(QStringLiteral("HistoryJson"), automation::kNoDispId, 0, 0,
            [](C& c, const VariantList&) { return json(c.store->historyJson()); });
        m.method(QStringLiteral("UndoJson"), automation::kNoDispId, 0, 2, [](C& c, const VariantList& args) {
            std::optional<qint64> run;
            // An empty value or 0 counts as no number, so a caller can choose the policy and still
            // undo the newest run, as with 0 and "restore".
            if (!args.isEmpty() && !args[0].isEmpty() && args[0].toInt() != 0)
                run = args[0].toInt();
            CatalogStore::DeletedRecords deleted = CatalogStore::DeletedRecords::Ask;
            // The word is checked before undoRun is called, so a mistyped policy raises an error
            // with nothing undone. Empty text keeps the default, ask.
            const QString policy = args.size() > 1 ? args[1].toString().trimmed().toLower() : QString();
            if (policy == QLatin1String("restore"))
                deleted = CatalogStore::DeletedRecords::Restore;
            else if (policy == QLatin1String("leave"))
                deleted = CatalogStore::DeletedRecords::LeaveDeleted;
            else if (!policy.isEmpty() && policy != QLatin1String("ask"))
                throw automation::Error(automation::err::InvalidProcedureCall,
                    QStringLiteral("UndoJson takes ask, restore or leave for deleted files, not %1").arg(policy));
            return json(c.store->undoRun(run, deleted));
        });
        m.method(QStringLiteral("LogText"), automation::kNoDispId, 0, 0, [](C& c, const VariantList&) {
            // The log of a closed catalog is not given out: this raises the error before the lines
            // are read.
            c.store->database();
            return Variant(c.store->logLines().join(u'\n'));
        });
        return m;
    }();
    return t;
}

} // namespace velmora::host
