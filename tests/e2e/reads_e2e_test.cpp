// The host answers a record's fields from memory while the catalog file is as it read them. Another
// program writing the file (a second host, a repair tool) must be seen at the very next get, and so must
// the host's own changes.

#include "e2ehost.h"

#include "automation/client.h"
#include "automation/error.h"

#include <sqlite3.h>

using namespace e2e;
using velmora::automation::DispatchPtr;
using velmora::automation::Error;
using velmora::automation::Member;
using velmora::automation::SocketConnector;
using velmora::automation::Variant;

namespace {

void writeBySql(const QString& catalog, const QByteArray& sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(catalog).constData(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.constData(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

} // namespace

TEST_F(E2eTest, AGetSeesWhatAnotherProgramCommittedAndWhatTheHostChanged)
{
    QHash<QString, qint64> idOf;
    ASSERT_NO_FATAL_FAILURE(serveDemo(idOf));
    const QString catalogFile = files(QStringLiteral("demo/Demo.vcat"));
    const qint64 id = idOf.value(QStringLiteral("Sunset.jpg"));
    ASSERT_GT(id, 0);

    SocketConnector connector(m_runtime.path());
    const DispatchPtr app = connector.createObject(QStringLiteral("Velmora.Application"));
    const DispatchPtr catalog = app->get(Member::id(7, QStringLiteral("FrontCatalog"))).toObject();
    const DispatchPtr records = catalog->get(Member::id(3, QStringLiteral("Records"))).toObject();
    const DispatchPtr record = records->call(Member::named("ItemByID"), { Variant(qint32(id)) }).toObject();
    const QString asset = record->get(Member::id(11, QStringLiteral("Asset"))).toString();
    ASSERT_TRUE(asset.endsWith(QStringLiteral("Sunset.jpg"))) << asset.toStdString();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(record->get(Member::named("Name")).toString(), QStringLiteral("Sunset.jpg"));

    // Another program renames it, one field after the other, each its own commit.
    for (const char* name : { "Dusk.jpg", "Evening.jpg" }) {
        ASSERT_NO_FATAL_FAILURE(writeBySql(catalogFile,
            QByteArrayLiteral("UPDATE records SET name = '") + name
                + "', notes = 'by hand' WHERE id = " + QByteArray::number(id)));
        EXPECT_EQ(record->get(Member::named("Name")).toString(), QString::fromLatin1(name));
        EXPECT_EQ(record->get(Member::named("Notes")).toString(), QStringLiteral("by hand"));
        EXPECT_EQ(record->get(Member::id(11, QStringLiteral("Asset"))).toString(), asset);
    }

    // The host's own change, and then the other program's again.
    record->put(Member::named("Notes"), Variant(QStringLiteral("by the host")));
    EXPECT_EQ(record->get(Member::named("Notes")).toString(), QStringLiteral("by the host"));
    ASSERT_NO_FATAL_FAILURE(writeBySql(
        catalogFile, QByteArrayLiteral("UPDATE records SET notes = 'back' WHERE id = ") + QByteArray::number(id)));
    EXPECT_EQ(record->get(Member::named("Notes")).toString(), QStringLiteral("back"));

    // Deleted by the other program: the record no longer answers with what it was.
    ASSERT_NO_FATAL_FAILURE(writeBySql(
        catalogFile, QByteArrayLiteral("UPDATE records SET deleted = 1 WHERE id = ") + QByteArray::number(id)));
    EXPECT_THROW(record->get(Member::named("Name")), Error);
    stopHost();
}
