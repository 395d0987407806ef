/*
 * Runs the TodayTagger routine against an in-process host and checks which category it adds, under
 * which name, and what it reports when the host refuses. The locale and error tests build their
 * own set of services and call runGuarded directly, because they swap the clock, the host or the
 * dialog script; the others go through run() and the fixture's members. Answers to message boxes
 * are queued before the routine starts, and the host's recorded calls and catalogs are read after
 * it returns.
 */
#include "launchers/TodayTagger/module1.h"

#include "common/errorstyle.h"
#include "support/toolfixture.h"

#include <QRegularExpression>

using namespace velmora;
using platform::Answer;

namespace {

const QString kNoCatalog = QStringLiteral("Please open a catalog and try again!");

// Builds the expected text through the common error style, so the tests pin which error is
// reported and leave the report's wording to that class.
QString report(const QString& description, int number)
{
    return common::HandlerStyle::reportText(automation::Error(number, description));
}

class TodayTaggerTest : public velmora::testing::ToolFixture
{
protected:
    // The result is 0 even when the routine only showed a message, so a test must also look at the
    // catalog or the dialogs to know what happened.
    int run() { return runRoutine(todaytagger::Main, "TodayTagger"); }

    // The names of the front catalog's top-level categories.
    QStringList topNames()
    {
        const common::Categories top = frontCatalog().categories();
        QStringList names;
        for (qint32 i = 0; i < top.count(); ++i)
            names << top.item(i).name();
        return names;
    }
};

TEST_F(TodayTaggerTest, TheCategoryIsNamedByTheRegionalLongDateAndTimeWithoutAZone)
{
    struct Case
    {
        QLocale locale;
        QString name;
    };
    // A Tuesday afternoon: the hour reads 15 in German and French but 3 PM in US English, and the
    // single-digit minute and second show whether they are padded (04:05).
    const QDateTime moment(QDate(2026, 12, 22), QTime(15, 4, 5), Qt::UTC);
    const Case cases[] = {
        { QLocale(QLocale::German, QLocale::Germany), QStringLiteral("Dienstag, 22. Dezember 2026 15:04:05") },
        { QLocale(QLocale::English, QLocale::UnitedStates), QStringLiteral("Tuesday, December 22, 2026 3:04:05 PM") },
        { QLocale(QLocale::French, QLocale::France), QStringLiteral("mardi 22 décembre 2026 15:04:05") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        // A new host for each locale, so that the call counts below start from nothing.
        host::testing::InProcessHost fresh;
        // Takes index 0. The new category must then appear at index 1, which shows that the
        // routine adds one and does not rename what is there.
        fresh.catalog().category(QStringLiteral("Existing"));
        platform::ScriptedDialogs boxes;
        // The clock carries the locale as well as the moment, so this alone changes the language
        // of the name.
        platform::FixedClock at(moment, c.locale);
        const common::Services set { fresh.connector(), boxes, cursor, fresh.files(), clipboard, urlOpener, at };
        EXPECT_EQ(common::runGuarded("TodayTagger", todaytagger::Main, set), 0);
        velmora::testing::expectNoSurprises(boxes);
        const common::Categories top
            = common::Catalog(common::Application(fresh.application()).frontCatalog()).categories();
        ASSERT_EQ(top.count(), 2);
        EXPECT_EQ(top.item(1).name(), c.name);
        // Created first, named afterwards, every call by name.
        EXPECT_EQ(fresh.callTexts(QStringLiteral("Add")).size(), 1);
        // Exactly one call on the name, and it is the put: the routine does not read the name
        // back.
        ASSERT_EQ(fresh.callTexts(QStringLiteral("Category.Name")).size(), 1);
        EXPECT_TRUE(fresh.callTexts(QStringLiteral("Category.Name")).first().contains(QStringLiteral("put")));
    }
}

// Every locale Qt knows, at an evening moment (so that AM/PM and two-digit hours show): the zone leaves nothing of
// its own behind, neither its brackets nor the blank or comma before it, and the date is the locale's long date.
TEST_F(TodayTaggerTest, InEveryLocaleTheZoneGoesWithItsBracketsAndSeparators)
{
    // The second, 41, differs from the hour (19 or 7) and the minute (52), so finding it later
    // proves that the seconds are shown.
    const QDateTime moment(QDate(2027, 1, 2), QTime(19, 52, 41), Qt::UTC);
    const QList<QLocale> locales
        = QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory);
    // With few locales in Qt's data the loops below would pass while checking next to nothing.
    ASSERT_GT(locales.size(), 300);
    host.catalog();
    platform::ScriptedDialogs boxes;
    // All runs share one catalog and each adds one category at the end, so names[i] belongs to
    // locales[i]. A run that failed would shift every later pair, hence the ASSERT in the loop.
    for (const QLocale& locale : locales) {
        platform::FixedClock at(moment, locale);
        const common::Services set { host.connector(), boxes, cursor, host.files(), clipboard, urlOpener, at };
        ASSERT_EQ(common::runGuarded("TodayTagger", todaytagger::Main, set), 0) << locale.name().toStdString();
    }
    velmora::testing::expectNoSurprises(boxes);
    const QStringList names = topNames();
    ASSERT_EQ(names.size(), locales.size());
    // Matches a pair left behind when its content was removed, such as "()" or "[ ]".
    const QRegularExpression emptyBrackets(QStringLiteral("[(\\[]\\s*[)\\]]"));
    for (qsizetype i = 0; i < locales.size(); ++i) {
        const QLocale& locale = locales[i];
        const QString& name = names[i];
        SCOPED_TRACE((locale.name() + QStringLiteral(": \"") + name + QLatin1Char('"')).toStdString());
        const QString date = locale.toString(moment.date(), QLocale::LongFormat);
        // Must hold before the time is cut out: the cut skips the length of the date plus this one
        // space.
        ASSERT_TRUE(name.startsWith(date + QLatin1Char(' ')));
        const QString time = name.mid(date.size() + 1);
        EXPECT_FALSE(time.isEmpty());
        EXPECT_FALSE(time.contains(emptyBrackets));
        EXPECT_FALSE(time.contains(QStringLiteral("  ")));
        EXPECT_FALSE(time.front().isSpace() || time.back().isSpace());
        // 0x060C is the Arabic comma, the separator in locales that do not use the Latin one.
        EXPECT_FALSE(
            time.endsWith(QLatin1Char(',')) || time.endsWith(QChar(0x060C)) || time.endsWith(QLatin1Char(';')));
        EXPECT_FALSE(time.startsWith(QLatin1Char(',')));
        // Nothing of the zone's name either; the seconds are there.
        EXPECT_FALSE(time.contains(QStringLiteral("UTC")) || time.contains(QStringLiteral("GMT")));
        // Formatted by the locale, because some locales write 41 in digits of their own.
        EXPECT_TRUE(time.contains(locale.toString(moment.time(), QStringLiteral("ss"))));
    }
}

TEST_F(TodayTaggerTest, NoCatalogShowsOnlyTheMessage)
{
    dialogs.expectMessageBox(Answer::OK, kNoCatalog);
    EXPECT_EQ(run(), 0);
    ASSERT_EQ(dialogs.messageBoxes().size(), 1);
    EXPECT_EQ(dialogs.messageBoxes().first().icon, platform::Icon::Exclamation);
    // The routine must stop before it asks for a category, not fail while adding one.
    EXPECT_TRUE(host.callTexts(QStringLiteral("Add")).isEmpty());
}

TEST_F(TodayTaggerTest, TheCategoryGoesToTheFrontCatalogOnly)
{
    host.catalog(QStringLiteral("Back"));
    host.catalog(QStringLiteral("Front"));
    EXPECT_EQ(run(), 0);
    // The name follows from the fixture's own clock, since this test sets none.
    EXPECT_EQ(topNames(), QStringList { QStringLiteral("Tuesday, December 22, 2026 3:04:05 PM") });
    const common::Catalogs catalogs = common::Application(host.application()).catalogs();
    for (qint32 i = 0; i < catalogs.count(); ++i) {
        if (catalogs.item(i).name() == QLatin1String("Back")) {
            EXPECT_EQ(catalogs.item(i).categories().count(), 0);
        }
    }
}

TEST_F(TodayTaggerTest, AFailingAddIsReportedAndRetriedOrIgnored)
{
    struct Case
    {
        Answer answer;
        QStringList reports; // texts of the error reports, in order
        int categories;
    };
    const Case cases[] = {
        // Retry asks the host again, which now succeeds.
        { Answer::Retry, { report(QStringLiteral("refused"), 70) }, 1 },
        // Ignore goes on without a category, so naming it fails in its turn.
        { Answer::Ignore,
            { report(QStringLiteral("refused"), 70),
                report(QStringLiteral("Object variable or With block variable not set"), 91) },
            0 },
        // Abort ends the program at once.
        { Answer::Abort, { report(QStringLiteral("refused"), 70) }, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::answerName(c.answer).toStdString());
        host::testing::InProcessHost fresh;
        fresh.catalog();
        // Only the first Add fails, with error 70; a second Add goes through, which the Retry case
        // needs.
        fresh.failOn(QStringLiteral("Categories"), QStringLiteral("Add"), 1, 70, QStringLiteral("refused"));
        platform::ScriptedDialogs boxes;
        for (const QString& text : c.reports)
            boxes.expectMessageBox(c.answer == Answer::Abort ? Answer::Abort : Answer::Ignore, text);
        // The loop above queued Ignore for this case. The script starts over with Retry as its
        // single answer, because the repeated Add succeeds and no second report follows.
        if (c.answer == Answer::Retry) {
            boxes = platform::ScriptedDialogs();
            boxes.expectMessageBox(Answer::Retry, c.reports.first());
        }
        const common::Services set { fresh.connector(), boxes, cursor, fresh.files(), clipboard, urlOpener, clock };
        // Even Abort ends in 0: the guarded run does not pass the error on as a result.
        EXPECT_EQ(common::runGuarded("TodayTagger", todaytagger::Main, set), 0);
        velmora::testing::expectNoSurprises(boxes);
        for (const platform::MessageBox& box : boxes.messageBoxes()) {
            EXPECT_EQ(box.icon, platform::Icon::Stop);
            EXPECT_EQ(box.buttons, platform::Buttons::AbortRetryIgnore);
        }
        EXPECT_EQ(common::Catalog(common::Application(fresh.application()).frontCatalog()).categories().count(),
            c.categories);
    }
}

} // namespace
