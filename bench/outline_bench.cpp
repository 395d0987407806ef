// Outline Loader against a real `velmora serve` process with SaveChangesImmediately on: an outline of 32,767
// lines, nested up to four levels, imported at the top level of a new catalog. Prints
//   outline: 32767 lines in X s (Y us per line, Z round trips per line)
//   floor: two bare automation calls F us; a line costs R of them (goal: at most 1.2)
// where the floor is measured in the same run: two property gets that touch no catalog data.

#include "benchhost.h"
#include "outline/OutlineLoader/frmmain.h"

#include "automation/client.h"
#include "automation/runtimedir.h"
#include "host/catalogstore.h"
#include "platform/files.h"
#include "platform/qtclipboard.h"
#include "platform/scripteddialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>

#include <sqlite3.h>

#include <cstdio>
#include <vector>

using namespace velmora;

namespace {

constexpr int kLines = 32767;
constexpr int kFloorCalls = 20000;
constexpr int kProbeCalls = 2000;
constexpr int kProbeLines = 10000;
// The depths of a taxonomy as people write them: groups, kinds, items, now and then a detail.
constexpr int kPattern[] = { 0, 1, 2, 2, 2, 1, 2, 3, 3, 2, 1, 2 };

int depthOf(int line)
{
    return kPattern[line % std::size(kPattern)];
}

// The calls the import makes: Add and Name for each line, SubCategories for each level it opens (the builder's
// rule: a line deeper than its level opens one below the category made last).
qint64 importCalls()
{
    std::vector<int> levels { 0 };
    qint64 calls = 0;
    for (int i = 0; i < kLines;) {
        const int depth = depthOf(i);
        if (depth == levels.back()) {
            calls += 2;
            ++i;
        } else if (depth < levels.back()) {
            levels.pop_back();
        } else {
            levels.push_back(depth);
            ++calls;
        }
    }
    return calls;
}

// The two changes of a line (a new category, then its name) through the host's own store, in this process: what
// a line costs the host without the transport. Returns microseconds per line.
double storeUsPerLine(const QString& path, int lines)
{
    const auto store = host::CatalogStore::create(path);
    const qint64 top = store->addCategory(std::nullopt);
    const double us = bench::microsecondsEach(lines,
        [&](int i) { store->setCategoryName(store->addCategory(top + i / 10), QStringLiteral("Category %1").arg(i)); });
    store->close();
    return us;
}

// The same two statements on a catalog file of the same schema straight through SQLite, each its own durable
// transaction with the journal settings the host uses: what SQLite alone needs for a line.
double sqliteUsPerLine(const QString& path, int lines)
{
    host::CatalogStore::create(path)->close();
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK)
        bench::fail(QStringLiteral("cannot open %1 with SQLite").arg(path));
    const auto exec = [&](const char* sql) {
        if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            bench::fail(QStringLiteral("%1: %2").arg(QString::fromUtf8(sql), QString::fromUtf8(sqlite3_errmsg(db))));
    };
    exec("PRAGMA journal_mode = WAL");
    exec("PRAGMA synchronous = NORMAL");
    exec("PRAGMA wal_autocheckpoint = 16384");
    exec("PRAGMA foreign_keys = ON");
    exec("INSERT INTO categories(parent_id, name) VALUES(NULL, '')");
    const qint64 top = sqlite3_last_insert_rowid(db);
    sqlite3_stmt* begin = nullptr;
    sqlite3_stmt* commit = nullptr;
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* name = nullptr;
    sqlite3_prepare_v2(db, "BEGIN IMMEDIATE", -1, &begin, nullptr);
    sqlite3_prepare_v2(db, "COMMIT", -1, &commit, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO categories(parent_id, name) VALUES(?1, ?2)", -1, &insert, nullptr);
    sqlite3_prepare_v2(db, "UPDATE categories SET name = ?2 WHERE id = ?1", -1, &name, nullptr);
    const auto step = [&](sqlite3_stmt* stmt) {
        if (sqlite3_step(stmt) != SQLITE_DONE)
            bench::fail(QStringLiteral("SQLite: %1").arg(QString::fromUtf8(sqlite3_errmsg(db))));
        sqlite3_reset(stmt);
    };
    const double us = bench::microsecondsEach(lines, [&](int i) {
        step(begin);
        sqlite3_bind_int64(insert, 1, top + i / 10);
        sqlite3_bind_text(insert, 2, "", 0, SQLITE_STATIC);
        step(insert);
        const qint64 id = sqlite3_last_insert_rowid(db);
        step(commit);
        step(begin);
        const QByteArray text = "Category " + QByteArray::number(i);
        sqlite3_bind_int64(name, 1, id);
        sqlite3_bind_text(name, 2, text.constData(), int(text.size()), SQLITE_STATIC);
        step(name);
        step(commit);
    });
    for (sqlite3_stmt* stmt : { begin, commit, insert, name })
        sqlite3_finalize(stmt);
    sqlite3_close(db);
    return us;
}

qint64 countCategories(const QJsonArray& level)
{
    qint64 n = 0;
    for (const QJsonValue& v : level)
        n += 1 + countCategories(v.toObject().value(QLatin1String("children")).toArray());
    return n;
}

int measure(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    const bench::Scratch scratch({ "c" });
    const QString drives = scratch.mapDrives({ { 'C', scratch.path(QStringLiteral("c")) } });
    {
        QByteArray bytes;
        for (int i = 0; i < kLines; ++i)
            bytes += QByteArray(depthOf(i), '\t') + "Category " + QByteArray::number(i) + "\r\n";
        bench::writeFile(scratch.path(QStringLiteral("c/outline.txt")), bytes);
    }

    bench::Host host(bench::withDrives(drives), scratch.runtime(), scratch.state());

    int status = 0;
    {
        automation::SocketConnector connector(scratch.runtime());
        const automation::DispatchPtr application = connector.createObject(automation::kApplicationProgId);
        const common::Catalog catalog(bench::createCatalog(application, scratch.path(QStringLiteral("outline.vcat"))));
        if (!catalog.saveChangesImmediately())
            bench::fail(QStringLiteral("the catalog does not save immediately"));

        // Two round trips that do no catalog work: what a line can cost at the least.
        const double floorUs = bench::microsecondsEach(kFloorCalls, [&](int) {
            application->get(automation::Member::named(QStringLiteral("Name")));
            application->get(automation::Member::named(QStringLiteral("Name")));
        });

        // What each call of a line costs alone, in a catalog of its own size, so that a slow line can be
        // traced to the host's side of one member.
        double addUs = 0;
        double nameUs = 0;
        double subUs = 0;
        {
            const common::Catalog probe(bench::createCatalog(application, scratch.path(QStringLiteral("probe.vcat"))));
            const common::Categories top = probe.categories();
            const common::Category parent = top.add();
            const common::Categories children = parent.subCategories();
            std::vector<common::Category> made;
            made.reserve(kProbeCalls);
            addUs = bench::microsecondsEach(kProbeCalls, [&](int) { made.push_back(children.add()); });
            nameUs = bench::microsecondsEach(
                kProbeCalls, [&](int i) { made[std::size_t(i)].setName(QStringLiteral("Probe %1").arg(i)); });
            subUs = bench::microsecondsEach(kProbeCalls, [&](int i) { (void)made[std::size_t(i)].subCategories(); });
            // The outline goes to the front catalog: the probe's must not stay in front of it.
            application->call(
                automation::Member::named(QStringLiteral("BringToFront")), { automation::Variant(catalog.name()) });
        }

        platform::ScriptedDialogs dialogs;
        platform::RecordingCursor cursor;
        const platform::Files files = platform::Files::fromEnvironment();
        platform::QtClipboard clipboard;
        dialogs.expectFileDialog(QStringLiteral("C:\\outline.txt"));
        outline::frmMain window({ connector, dialogs, cursor, files, clipboard });

        const double seconds = bench::secondsOf([&] { window.cmdStartImport_Click(); });
        if (window.lblCategories->text() != QStringLiteral("Import is done!"))
            bench::fail(QStringLiteral("the import ended with \"%1\" (%2)")
                            .arg(window.lblCategories->text(), dialogs.unexpected().join(QLatin1Char(' '))));
        const QJsonArray tree
            = QJsonDocument::fromJson(catalog.callByName(QStringLiteral("CategoriesJson")).toString().toUtf8()).array();
        if (countCategories(tree) != kLines)
            bench::fail(
                QStringLiteral("the catalog holds %1 categories instead of %2").arg(countCategories(tree)).arg(kLines));

        const double perLineUs = seconds * 1e6 / kLines;
        std::printf("outline: %d lines in %.2f s (%.1f us per line, %.2f round trips per line)\n", kLines, seconds,
            perLineUs, double(importCalls()) / kLines);
        std::printf("floor: two bare automation calls %.1f us; a line costs %.2f of them (goal: at most 1.2, and the "
                    "whole import at most 3 s)\n",
            floorUs, perLineUs / floorUs);
        const double storeUs = storeUsPerLine(scratch.path(QStringLiteral("store.vcat")), kProbeLines);
        const double sqliteUs = sqliteUsPerLine(scratch.path(QStringLiteral("sqlite.vcat")), kProbeLines);
        std::printf("a line's two changes without the transport: host store %.1f us, SQLite alone %.1f us (same "
                    "file system, same journal settings)\n",
            storeUs, sqliteUs);
        std::printf("calls alone: Add %.1f us, Name put %.1f us, SubCategories %.1f us, a bare call %.1f us\n", addUs,
            nameUs, subUs, floorUs / 2);
        application->call(automation::Member::named(QStringLiteral("Quit")));
    }
    if (!host.waitForQuit())
        status = 1;
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    return bench::run("velmora_bench_outline", [&] { return measure(argc, argv); });
}
