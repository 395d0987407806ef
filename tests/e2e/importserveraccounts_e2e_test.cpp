// Import Server Accounts on a real display against the real host, querying a real Samba server that lives in a
// world of its own (tests/e2e/smbworld.cpp).

#include "xperson.h"

namespace {

using namespace e2e;

#if defined(IMPORTSERVERACCOUNTS_BINARY) && defined(SMBWORLD_BINARY)
TEST_F(WindowE2eTest, ImportServerAccountsAddsTheServersAccountsAsCatalogUsers)
{
    QHash<QString, qint64> idOf;
    serveDemo(idOf);
    ok({ QStringLiteral("add-user"), QStringLiteral("acct2") });

    QProcess& world = startTool(QStringLiteral(IMPORTSERVERACCOUNTS_BINARY), { QStringLiteral(SMBWORLD_BINARY) });
    QByteArray out;
    while (!out.contains('\n') && world.waitForReadyRead(60000))
        out += world.readAllStandardOutput();
    if (out.startsWith("smbworld: skip: ")) {
        finish(world);
        GTEST_SKIP() << out.trimmed().toStdString();
    }
    ASSERT_TRUE(out.startsWith("smbworld: ready ")) << out.toStdString() << world.readAllStandardError().toStdString();

    const QString window = person.waitForWindow(QStringLiteral("Import Server Accounts"));
    ASSERT_FALSE(window.isEmpty()) << "no window";
    // The field has the focus and shows the two backslashes: the server's address goes after them.
    person.keys(window, { QStringLiteral("End") });
    person.type(window, QStringLiteral("127.0.0.1"));
    // Query, then every listed name selected and added; Close only once the names are in the catalog. Query is
    // pressed with the space bar, which clicks at once: its access key would click a moment later, and the names
    // listed then would replace the ones already selected.
    person.keys(window,
        { QStringLiteral("Tab"), QStringLiteral("space"), QStringLiteral("alt+u"), QStringLiteral("ctrl+a"),
            QStringLiteral("alt+a") },
        QStringLiteral("the server's accounts added as catalog users"), [&] {
            const QStringList names = namesOf(list(QStringLiteral("users")));
            return names.contains(QStringLiteral("acct1")) && names.contains(QStringLiteral("acct3"));
        });
    person.keys(window, { QStringLiteral("alt+c") });
    const Result r = finish(world);
    EXPECT_EQ(r.exitCode, 0) << r;

    const QJsonArray users = list(QStringLiteral("users"));
    EXPECT_TRUE(namesOf(users).contains(QStringLiteral("demo")));
    for (const char* name : { "acct1", "acct2", "acct3" }) {
        const QJsonObject user = byName(users, QString::fromLatin1(name));
        for (int right = 4; right <= 8; ++right)
            EXPECT_TRUE(user.value(QStringLiteral("Right%1").arg(right)).toBool()) << name << " Right" << right;
    }
    EXPECT_EQ(namesOf(users).filter(QStringLiteral("acct")).size(), 3) << "acct2 is not added twice";
    EXPECT_FALSE(namesOf(users).contains(QStringLiteral("localonly"))) << "the server's accounts, not this computer's";
    stopHost();
}
#endif

} // namespace
