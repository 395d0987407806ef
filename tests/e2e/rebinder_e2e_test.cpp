// File Rebinder as its user runs it: one real file dialog per selected record on a private X server, against a
// real host.

#include "xperson.h"

namespace {

using namespace e2e;

#ifdef FILEREBINDER_BINARY
TEST_F(WindowE2eTest, FileRebinderPointsARecordAtAnOlderFileOfAnotherType)
{
    QHash<QString, qint64> idOf;
    ASSERT_NO_FATAL_FAILURE(serveDemo(idOf));
    // A JPEG older than the EPS that the record describes.
    const QString picture = files(QStringLiteral("demo/C/Demo/Pictures/Poster proof.jpg"));
    QImage proof(64, 48, QImage::Format_RGB32);
    proof.fill(Qt::darkCyan);
    ASSERT_TRUE(proof.save(picture, "JPEG"));
    {
        QFile f(picture);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime(QDate(2020, 2, 2), QTime(8, 0)), QFileDevice::FileModificationTime));
    }
    const QJsonObject forestBefore = byName(list(QStringLiteral("records")), QStringLiteral("Forest.bmp"));
    ok({ QStringLiteral("select-records"), QString::number(idOf.value(QStringLiteral("Poster.eps"))),
        QString::number(idOf.value(QStringLiteral("Forest.bmp"))) });

    QProcess& rebinder = startTool(QStringLiteral(FILEREBINDER_BINARY));
    // The proposed name is selected in the dialog; it is cleared before the new one is typed.
    const QString first = person.waitForWindow(QStringLiteral("Please choose the new location for 'Poster.eps'"));
    ASSERT_FALSE(first.isEmpty());
    person.keys(first, { QStringLiteral("ctrl+a"), QStringLiteral("BackSpace") });
    person.type(first, picture);
    ASSERT_TRUE(person.pressReturnUntilGone(first));
    // Cancel for the second record skips it.
    const QString second = person.waitForWindow(QStringLiteral("Please choose the new location for 'Forest.bmp'"));
    ASSERT_FALSE(second.isEmpty());
    person.keys(second, { QStringLiteral("Escape") });
    const Result r = finish(rebinder);
    EXPECT_EQ(r.exitCode, 0) << r;

    const QJsonArray records = list(QStringLiteral("records"));
    const QJsonObject poster = byName(records, QStringLiteral("Poster.eps"));
    EXPECT_EQ(poster.value(QLatin1String("asset")).toString(), QStringLiteral("C:\\Demo\\Pictures\\Poster proof.jpg"));
    EXPECT_EQ(poster.value(QLatin1String("type")).toString(), QStringLiteral("JPEG"))
        << "the host read the new file although it is older";
    const QJsonObject forest = byName(records, QStringLiteral("Forest.bmp"));
    for (const char* field : { "asset", "type", "modified" })
        EXPECT_EQ(forest.value(QLatin1String(field)), forestBefore.value(QLatin1String(field))) << field;
    stopHost();
}
#endif

} // namespace
