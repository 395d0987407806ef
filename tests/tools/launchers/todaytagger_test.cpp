/*
 * Checks that a run adds one top-level category to the front catalog, named after the current date
 * and time. Clock and locale are injected, so the expected names are fixed texts. The tests run
 * the routine through the guarded entry point and then read the categories back from the host; the
 * last one also scripts the answers to the error report and follows what each answer leads to.
 */
#include "launchers/TodayTagger/module1.h"

#include "common/errorstyle.h"
#include "support/toolfixture.h"

using namespace velmora;
using platform::Answer;

namespace {

const QString kNoCatalog = QStringLiteral("Please open a catalog and try again!");

// Builds the expected text with the same function that words the reports. The tests thus pin down
// which error is reported, not the wording around it.
QString report(const QString& description, int number)
{
    return common::HandlerStyle::reportText(automation::Error(number, description));
}

class TodayTaggerTest : public velmora::testing::ToolFixture
{
protected:
    int run() { return runRoutine(todaytagger::Main, "TodayTagger"); }

    // The names of the front catalog's top-level categories.
    QStringList topNames()
    {
        // Asks the host anew at each call, so it has to be called after the run whose result it
        // shows.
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
    // A moment in UTC with an afternoon hour: 15 has to stay 15 in German and French and become 3
    // PM in American English, and no zone may appear in the name.
    const QDateTime moment(QDate(2026, 12, 22), QTime(15, 4, 5), Qt::UTC);
    const Case cases[] = {
        { QLocale(QLocale::German, QLocale::Germany), QStringLiteral("Dienstag, 22. Dezember 2026 15:04:05") },
        { QLocale(QLocale::English, QLocale::UnitedStates), QStringLiteral("Tuesday, December 22, 2026 3:04:05 PM") },
        { QLocale(QLocale::French, QLocale::France), QStringLiteral("mardi 22 décembre 2026 15:04:05") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        host::testing::InProcessHost fresh;
        // With one category already there, the new one must bring the count to 2 and stand at
        // index 1, leaving the first in place.
        fresh.catalog().category(QStringLiteral("Existing"));
        platform::ScriptedDialogs boxes;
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
        // A single call that is a "put": the name is written once, separately from the Add.
        ASSERT_EQ(fresh.callTexts(QStringLiteral("Category.Name")).size(), 1);
        EXPECT_TRUE(fresh.callTexts(QStringLiteral("Category.Name")).first().contains(QStringLiteral("put")));
    }
}

TEST_F(TodayTaggerTest, NoCatalogShowsOnlyTheMessage)
{
    dialogs.expectMessageBox(Answer::OK, kNoCatalog);
    EXPECT_EQ(run(), 0);
    ASSERT_EQ(dialogs.messageBoxes().size(), 1);
    EXPECT_EQ(dialogs.messageBoxes().first().icon, platform::Icon::Exclamation);
    EXPECT_TRUE(host.callTexts(QStringLiteral("Add")).isEmpty());
}

TEST_F(TodayTaggerTest, TheCategoryGoesToTheFrontCatalogOnly)
{
    // The catalog created last is the front one, so "Back" has to be created first.
    host.catalog(QStringLiteral("Back"));
    host.catalog(QStringLiteral("Front"));
    EXPECT_EQ(run(), 0);
    // This name comes from the fixture's own clock, not from a clock set up in this test.
    EXPECT_EQ(topNames(), QStringList { QStringLiteral("Tuesday, December 22, 2026 3:04:05 PM") });
    const common::Catalogs catalogs = common::Application(host.application()).catalogs();
    // "Back" is looked up by name, which avoids relying on the order in which the host lists its
    // catalogs.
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
        // Number of categories in the catalog after the run, which starts from none.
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
        // Only the first Add fails, with error 70, so a repeated call gets through.
        fresh.failOn(QStringLiteral("Categories"), QStringLiteral("Add"), 1, 70, QStringLiteral("refused"));
        platform::ScriptedDialogs boxes;
        // Scripts one answer per expected report. With Ignore there are two, as the second error
        // follows from passing over the first.
        for (const QString& text : c.reports)
            boxes.expectMessageBox(c.answer == Answer::Abort ? Answer::Abort : Answer::Ignore, text);
        // Retry needs a different answer from the one scripted by the loop, so the script is
        // replaced by a single box answered with Retry.
        if (c.answer == Answer::Retry) {
            boxes = platform::ScriptedDialogs();
            boxes.expectMessageBox(Answer::Retry, c.reports.first());
        }
        const common::Services set { fresh.connector(), boxes, cursor, fresh.files(), clipboard, urlOpener, clock };
        // The return value is 0 in each of the three cases, even when the person aborts.
        EXPECT_EQ(common::runGuarded("TodayTagger", todaytagger::Main, set), 0);
        velmora::testing::expectNoSurprises(boxes);
        for (const platform::MessageBox& box : boxes.messageBoxes()) {
            EXPECT_EQ(box.icon, platform::Icon::Stop);
            EXPECT_EQ(box.buttons, platform::Buttons::AbortRetryIgnore);
        }
        // Retry leaves one category; Ignore and Abort leave none.
        EXPECT_EQ(common::Catalog(common::Application(fresh.application()).frontCatalog()).categories().count(),
            c.categories);
    }
}

} // namespace
