// The frame the three tools share, run through each of them on real files: which files make a record's
// separation set, in which order they are handled, the presence question, and the paths that are not looked at.

#include "platesetfixture.h"

#include "plateset/plateset.h"

#include <QDir>

#include <functional>
#include <utility>

using namespace velmora;
using namespace Qt::StringLiterals;
using platform::Answer;
using velmora::testing::PlateSetTest;
using velmora::testing::Tool;

namespace {

// The tests below look at which files exist and not at what is in them, so any content would do
// for a plate.
const QByteArray kEps = QByteArrayLiteral("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 72 72\n%%EndComments\n");

// A message box the run has to bring up, with the answer it gets. The boxes of a case are queued
// in the order listed.
struct Box
{
    Answer answer;
    QString text;
};

// One selected record in a folder, with the files around it.
struct FrameCase
{
    QString name;
    QString folder; // Windows text with its closing backslash
    QString asset; // the record's Asset; empty: folder + the first file
    QString type;
    QStringList files; // written with EPS content, in this order; "~name" is written hidden
    // The main file has to come first: the test takes the first entry as the record's new path
    // after a transfer. An empty list means that the record was given up.
    QStringList handled; // in the order Progress must name them
    QStringList untouched;
    QList<Box> boxes; // besides Purge's confirmation
    // The default value lets a row end at its boxes when the current folder plays no part.
    QString currentFolder = {}; // the process's current folder during the run (native, under the drive map)
};

// GoogleTest finds this through the argument's namespace and prints the case's name instead of the
// bytes of the struct.
void PrintTo(const FrameCase& c, std::ostream* os)
{
    *os << c.name.toStdString();
}

// Gives the name on disk: "~Cover.eps.C" becomes "Cover.eps.C", and a name without the mark is
// returned as it is.
QString plain(const QString& name)
{
    return name.startsWith(u'~') ? name.mid(1) : name;
}

const QString kJobs = QStringLiteral("D:\\Jobs\\");

// The rows turn on two forms of plate name, the whole file name plus suffix (Cover.eps.C) and the
// suffix in place of the extension (Cover.C). The record's type decides whether plates are looked
// for at all: Cover.eps with type TIFF is handled alone, while Cover.tif with type "EPS " gets
// plates, though only in the long form.
std::vector<FrameCase> frameCases()
{
    // The choice of form is made for each suffix. In the second row Cover.eps.M and Cover.M both
    // exist, so the long form is taken and Cover.M is left alone; C has only the short form, so
    // Cover.C is handled. In the row with COVER.EPS, the file cover.c is found without regard to
    // case and carried on as COVER.C.
    return {
        { u"PlatesInCmykOrderWhateverTheDiskOrder"_s, kJobs, {}, u"EPSF"_s,
            { u"Cover.eps"_s, u"Cover.K"_s, u"Cover.Y"_s, u"Cover.M"_s, u"Cover.C"_s },
            { u"Cover.eps"_s, u"Cover.C"_s, u"Cover.M"_s, u"Cover.Y"_s, u"Cover.K"_s }, {}, {} },
        { u"TheFirstFormWinsForEachSuffix"_s, kJobs, {}, u"EPSF"_s,
            { u"Cover.eps"_s, u"Cover.eps.M"_s, u"Cover.M"_s, u"Cover.C"_s },
            { u"Cover.eps"_s, u"Cover.C"_s, u"Cover.eps.M"_s }, { u"Cover.M"_s }, {} },
        { u"ATifOfEpsTypeHasOnlyPlatesNamedAfterItsWholeName"_s, kJobs, {}, u"EPS "_s,
            { u"Cover.tif"_s, u"Cover.tif.C"_s, u"Cover.tif.M"_s, u"Cover.tif.Y"_s, u"Cover.tif.K"_s, u"Cover.C"_s },
            { u"Cover.tif"_s, u"Cover.tif.C"_s, u"Cover.tif.M"_s, u"Cover.tif.Y"_s, u"Cover.tif.K"_s },
            { u"Cover.C"_s }, {} },
        { u"APlateNameKeepsTheMainFilesLetters"_s, kJobs, {}, u"epsf"_s, { u"COVER.EPS"_s, u"cover.c"_s },
            { u"COVER.EPS"_s, u"COVER.C"_s }, {}, {} },
        { u"ATiffHasNoPlatePassThoughPlatesLieBesideIt"_s, kJobs, {}, u"TIFF"_s,
            { u"Cover.eps"_s, u"Cover.eps.C"_s, u"Cover.C"_s }, { u"Cover.eps"_s }, { u"Cover.eps.C"_s, u"Cover.C"_s },
            {} },
        { u"TwoOfFourPlatesAndNoWordAboutTheOthers"_s, kJobs, {}, u"EPSF"_s,
            { u"Cover.eps"_s, u"Cover.eps.M"_s, u"Cover.eps.K"_s },
            { u"Cover.eps"_s, u"Cover.eps.M"_s, u"Cover.eps.K"_s }, {}, {} },
        { u"AHiddenPlateCountsAsMissing"_s, kJobs, {}, u"EPSF"_s,
            { u"Cover.eps"_s, u"~Cover.eps.C"_s, u"Cover.eps.M"_s }, { u"Cover.eps"_s, u"Cover.eps.M"_s },
            { u"Cover.eps.C"_s }, {} },
        { u"AHiddenMainFileLeadsToTheQuestion"_s, kJobs, {}, u"EPSF"_s, { u"~Cover.eps"_s, u"Cover.eps.C"_s }, {},
            { u"Cover.eps"_s, u"Cover.eps.C"_s },
            { { Answer::Cancel, QStringLiteral("Could not find file: D:\\Jobs\\Cover.eps") } } },
        { u"RetryAsksAgainAndCancelGivesUpTheRecordOnly"_s, kJobs, QStringLiteral("D:\\Jobs\\Gone.eps"), u"EPSF"_s,
            { u"Gone.eps.C"_s }, {}, { u"Gone.eps.C"_s },
            { { Answer::Retry, QStringLiteral("Could not find file: D:\\Jobs\\Gone.eps") },
                { Answer::Cancel, QStringLiteral("Could not find file: D:\\Jobs\\Gone.eps") } } },
        { u"AWildcardInTheAssetPathIsACharacter"_s, kJobs, QStringLiteral("D:\\Jobs\\Cover?.eps"), u"EPSF"_s,
            { u"Cover1.eps"_s, u"Cover1.eps.C"_s }, {}, { u"Cover1.eps"_s, u"Cover1.eps.C"_s },
            { { Answer::Cancel, QStringLiteral("Could not find file: D:\\Jobs\\Cover?.eps") } } },
        { u"ARelativeAssetPathIsSkippedWithAMessageNamingTheRecord"_s, kJobs, QStringLiteral("Jobs\\Cover.eps"),
            u"EPSF"_s, { u"Cover.eps"_s, u"Cover.eps.C"_s }, {}, { u"Cover.eps"_s, u"Cover.eps.C"_s },
            { { Answer::OK,
                QStringLiteral("The record \"Cover.eps\" is skipped: its asset path \"Jobs\\Cover.eps\" is neither "
                               "a drive nor a network path, so its file cannot be found.") } },
            QStringLiteral("D:\\") },
        { u"ANetworkPath"_s, QStringLiteral("\\\\server\\share\\Art\\"), {}, u"EPSF"_s,
            { u"Cover.eps"_s, u"Cover.eps.C"_s, u"Cover.eps.K"_s },
            { u"Cover.eps"_s, u"Cover.eps.C"_s, u"Cover.eps.K"_s }, {}, {} },
    };
}

// The fixture already derives from GoogleTest's Test class, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in that base a second time.
class FrameTest : public PlateSetTest, public ::testing::WithParamInterface<std::tuple<FrameCase, Tool>>
{
};

TEST_P(FrameTest, HandlesExactlyTheSeparationSetInPlateOrder)
{
    const auto& [c, tool] = GetParam();
    for (const QString& name : c.files) {
        // The file is written before its attribute is set, since there has to be a file to hide.
        host.writeFile(c.folder + plain(name), kEps);
        if (name.startsWith(u'~'))
            host.files().setAttributes(c.folder + plain(name), platform::attr::Hidden);
    }
    host.makeFolder(QStringLiteral("E:\\Dest"));
    // Most rows leave the asset empty and mean their first file. Those that name one point at a
    // file that is missing, has a wildcard in its name or is given by a relative path.
    const QString asset = c.asset.isEmpty() ? c.folder + plain(c.files.first()) : c.asset;
    auto cat = host.catalog();
    const qint64 id = cat.addRecord({ .asset = asset, .type = c.type });
    cat.selectRecords({ id });
    // Purge asks for its confirmation before it looks at a record, so that answer has to be queued
    // ahead of the case's own boxes.
    if (tool == Tool::Purge)
        confirmPurge();
    for (const Box& box : c.boxes)
        dialogs.expectMessageBox(box.answer, box.text);

    // The current folder belongs to the whole process, so it is put back right after the run. The
    // assertion can leave the test early only when the change failed, and then there is nothing to
    // put back.
    const QString savedFolder = QDir::currentPath();
    if (!c.currentFolder.isEmpty()) {
        ASSERT_TRUE(QDir::setCurrent(native(c.currentFolder)));
    }
    EXPECT_EQ(run(tool), 0);
    QDir::setCurrent(savedFolder);

    QStringList expectedTexts;
    for (const QString& name : c.handled)
        expectedTexts << velmora::testing::prefixOf(tool) + name;
    EXPECT_EQ(progress.texts, expectedTexts);
    // The progress window is shown once for a run that handles something and not at all when the
    // only record is given up.
    EXPECT_EQ(progress.shows, c.handled.isEmpty() ? 0 : 1);

    const QString dest = QStringLiteral("E:\\Dest\\");
    for (const QString& name : c.handled) {
        SCOPED_TRACE(name.toStdString());
        // Source and destination together tell the tools apart: Duplicate leaves the file in both
        // folders, Transfer only in the destination and Purge in neither.
        EXPECT_EQ(exists(c.folder + name), tool == Tool::Duplicate);
        EXPECT_EQ(exists(dest + name), tool != Tool::Purge);
    }
    // Files outside the set have to stay where they are, whichever tool runs, and must not turn up
    // in the destination.
    for (const QString& name : c.untouched) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(exists(c.folder + name));
        EXPECT_FALSE(exists(dest + name));
    }
    // The record follows its main file. Purge deletes the record only if that file was handled,
    // and Transfer points it at the new place, such as E:\Dest\Cover.eps; in the other cases the
    // asset keeps its old text.
    const bool mainHandled = !c.handled.isEmpty();
    if (tool == Tool::Purge) {
        EXPECT_EQ(recordExists(id), !mainHandled);
    } else {
        EXPECT_EQ(assetOf(id), mainHandled && tool == Tool::Transfer ? dest + c.handled.first() : asset);
    }
    // filter() looks for the text anywhere in the name, so no entry containing ".velmora" may be
    // left in the destination.
    EXPECT_TRUE(entriesOf(QStringLiteral("E:\\Dest")).filter(QStringLiteral(".velmora")).isEmpty());
}

// GoogleTest accepts only letters, digits and underscores here and needs each name to be unique,
// as in ANetworkPath_Purge. A new case's name has to keep to that.
std::string frameCaseName(const ::testing::TestParamInfo<std::tuple<FrameCase, Tool>>& info)
{
    const char* tool = std::get<1>(info.param) == Tool::Transfer ? "Transfer"
        : std::get<1>(info.param) == Tool::Duplicate             ? "Duplicate"
                                                                 : "Purge";
    return std::get<0>(info.param).name.toStdString() + "_" + tool;
}

// Every case is paired with every tool, so a row added to frameCases() becomes three tests and has
// to hold for all of them.
INSTANTIATE_TEST_SUITE_P(EachTool, FrameTest,
    ::testing::Combine(
        ::testing::ValuesIn(frameCases()), ::testing::Values(Tool::Transfer, Tool::Duplicate, Tool::Purge)),
    frameCaseName);

// Three records, the second one missing: its question names its full path, Cancel skips it, the third follows.
TEST_F(PlateSetTest, AMissingFileInTheMiddleOfTheSelectionSkipsOnlyThatRecord)
{
    for (const Tool tool : { Tool::Transfer, Tool::Duplicate, Tool::Purge }) {
        SCOPED_TRACE(velmora::testing::toolName(tool));
        // Written again on each turn, because Transfer and Purge take the files out of the folder.
        host.writeEps(QStringLiteral("D:\\Jobs\\One.eps"));
        host.writeEps(QStringLiteral("D:\\Jobs\\Three.eps"));
        // A destination for each tool, so that Duplicate does not meet the files Transfer left
        // behind and ask about replacing them.
        const QString dest = QStringLiteral("E:\\") + QString::fromLatin1(velmora::testing::toolName(tool));
        host.makeFolder(dest);
        auto cat = host.catalog(QString::fromLatin1(velmora::testing::toolName(tool)));
        cat.selectRecords(cat.addRecords({ QStringLiteral("D:\\Jobs\\One.eps"), QStringLiteral("D:\\Jobs\\Two.eps"),
                                             QStringLiteral("D:\\Jobs\\Three.eps") },
            QStringLiteral("EPSF")));
        if (tool == Tool::Purge)
            confirmPurge();
        // Queued after Purge's confirmation, in the order in which the two boxes come up.
        dialogs.expectMessageBox(Answer::Cancel, QStringLiteral("Could not find file: D:\\Jobs\\Two.eps"));
        // The progress record is shared by the three turns; without this the texts of the tool
        // before would still be in it.
        progress.texts.clear();
        EXPECT_EQ(run(tool, dest), 0);
        const QString prefix = velmora::testing::prefixOf(tool);
        EXPECT_EQ(
            progress.texts, (QStringList { prefix + QStringLiteral("One.eps"), prefix + QStringLiteral("Three.eps") }));
        velmora::testing::expectNoSurprises(dialogs);
    }
}

// The person who, while the presence question is up, points the record at its file in the host, then retries.
class RelinkingPerson : public platform::ScriptedDialogs
{
public:
    // Run at most once, at the first presence question; other boxes leave it waiting.
    std::function<void()> relink;

    using ScriptedDialogs::messageBox;
    // Overriding one overload hides the others of that name in the base class, which is why the
    // using declaration stands above.
    Answer messageBox(const platform::MessageBox& box) override
    {
        // exchange empties relink before the old function is called, so a second question would
        // not change the record again. The call comes before the scripted answer is returned, so
        // the record already has its new path when the tool acts on Retry.
        if (relink && box.text.startsWith(plateset::kCouldNotFind))
            std::exchange(relink, nullptr)();
        return ScriptedDialogs::messageBox(box);
    }
};

// A record's path is read once for the steps that use it, but a Retry reads it again: the record may have been
// pointed elsewhere in the meantime, and the files of its new path are the ones handled.
TEST_F(PlateSetTest, RetryAtThePresenceQuestionReadsTheRecordsPathAgain)
{
    host.writeEps(QStringLiteral("D:\\Jobs\\Found.eps"));
    host.writeFile(QStringLiteral("D:\\Jobs\\Found.eps.C"), kEps);
    auto cat = host.catalog();
    const qint64 id = cat.addRecord({ .asset = QStringLiteral("D:\\Jobs\\Gone.eps"), .type = u"EPSF"_s });
    cat.selectRecords({ id });
    // These dialogs take the place of the fixture's, so the services are put together by hand
    // below instead of going through run().
    RelinkingPerson person;
    person.relink = [&] { recordOf(id).setAsset(QStringLiteral("D:\\Jobs\\Found.eps")); };
    // The confirmation does not begin with the text of the presence question, so it passes without
    // setting off the relink.
    person.expectMessageBox(Answer::Yes, QStringLiteral("Do you really want to delete the selected record(s)?"));
    person.expectMessageBox(Answer::Retry, QStringLiteral("Could not find file: D:\\Jobs\\Gone.eps"));

    EXPECT_EQ(common::runGuarded("PurgePlateSets", purgeplatesets::Main,
                  { host.connector(), person, cursor, host.files(), clipboard, urlOpener, clock, accounts, shellMove }),
        0);

    // The plate is Found.eps.C and not Gone.eps.C, so the plate names too are built from the path
    // read after Retry.
    EXPECT_EQ(progress.texts,
        (QStringList { QStringLiteral("Deleting file: Found.eps"), QStringLiteral("Deleting file: Found.eps.C") }));
    EXPECT_FALSE(exists(QStringLiteral("D:\\Jobs\\Found.eps")));
    EXPECT_FALSE(exists(QStringLiteral("D:\\Jobs\\Found.eps.C")));
    EXPECT_FALSE(recordExists(id));
    velmora::testing::expectNoSurprises(person);
}

TEST(PlateSetRules, SeparationSetsAndFullPaths)
{
    EXPECT_EQ(plateset::PlateSuffixes(),
        (QStringList { QStringLiteral(".C"), QStringLiteral(".M"), QStringLiteral(".Y"), QStringLiteral(".K") }));
    // Three letters at the start decide, in upper or lower case: "EPSFxyz" passes, while "EP" is
    // too short and " EPS" begins with a space.
    for (const char* type : { "EPSF", "EPS", "eps ", "Eps", "EPSFxyz" })
        EXPECT_TRUE(plateset::IsSeparationSet(QString::fromLatin1(type))) << type;
    for (const char* type : { "TIFF", "", "EP", " EPS", "PLAT", "PDF " })
        EXPECT_FALSE(plateset::IsSeparationSet(QString::fromLatin1(type))) << type;

    // A full path is a drive letter, a colon and a slash of either kind, or two backslashes and a
    // server name.
    for (const char* path : { "D:\\Jobs\\Cover.eps", "d:/Jobs/Cover.eps", "C:\\", "\\\\srv\\art\\Cover.eps" })
        EXPECT_TRUE(plateset::IsFullPath(QString::fromLatin1(path))) << path;
    // "D:Cover.eps" depends on the current folder of drive D and "\Jobs\Cover.eps" on the current
    // drive. "1:\x" has no drive letter, and in the last one a third backslash stands where the
    // server name would begin.
    for (const char* path :
        { "Cover.eps", "Jobs\\Cover.eps", "\\Jobs\\Cover.eps", "D:Cover.eps", "1:\\x", "", "\\\\\\x" })
        EXPECT_FALSE(plateset::IsFullPath(QString::fromLatin1(path))) << path;
}

} // namespace
