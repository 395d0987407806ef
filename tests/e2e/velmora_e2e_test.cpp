// The velmora program as people and scripts use it: `velmora serve` in a process of its own, on a private
// runtime folder and state folder, driven by separate `velmora` verb processes whose --json output is read.

#include "e2ehost.h"

namespace {

using namespace e2e;

// Follows the demo catalog from its files on disk through the host to the listings, in both JSON
// and readable form. The expected names and categories here are what the other tests of the demo
// catalog build on.
TEST_F(E2eTest, DemoCatalogThroughTheVerbs)
{
    const QString demo = files(QStringLiteral("demo"));
    const Result made = velmora({ QStringLiteral("make-demo"), demo });
    // Fatal, because everything below needs the files that this command makes.
    ASSERT_EQ(made.exitCode, 0) << made;
    for (const char* rel : { "drives", "Demo.vcat", "C/Demo/Pictures/Sunset.jpg", "C/Demo/Pictures/Sunset small.jpg",
             "C/Demo/Pictures/Harbor.png", "C/Demo/Pictures/Forest.bmp", "C/Demo/Separations/Poster.eps",
             "C/Demo/Separations/Poster.C", "C/Demo/Separations/Poster.M", "C/Demo/Separations/Poster.Y",
             "C/Demo/Separations/Poster.K" })
        EXPECT_TRUE(QFile::exists(demo + QLatin1Char('/') + QLatin1String(rel))) << rel;
    // The pictures are real ones, and the small sunset is the big one made smaller.
    EXPECT_EQ(QImage(demo + QStringLiteral("/C/Demo/Pictures/Sunset.jpg")).size(), QSize(640, 480));
    // Exactly half of 640 by 480, so the shape is the same and the two can serve as lookalikes.
    EXPECT_EQ(QImage(demo + QStringLiteral("/C/Demo/Pictures/Sunset small.jpg")).size(), QSize(320, 240));
    EXPECT_FALSE(QImage(demo + QStringLiteral("/C/Demo/Pictures/Forest.bmp")).isNull());

    const Result again = velmora({ QStringLiteral("make-demo"), demo });
    EXPECT_NE(again.exitCode, 0) << "a second make-demo must not overwrite the first";
    // The message has to name the file that is in the way, not just report a failure.
    EXPECT_TRUE(again.err.contains(QStringLiteral("Demo.vcat"))) << again;

    // The map is set before the host starts, because the records name their files by Windows paths
    // such as C:\\Demo\\Pictures\\Harbor.png while the files lie under demo/C.
    useDriveMap(demo + QStringLiteral("/drives"));
    startHost({ demo + QStringLiteral("/Demo.vcat") });

    const QJsonArray catalogs = list(QStringLiteral("catalogs"));
    // The size check is fatal because element 0 is read next.
    ASSERT_EQ(catalogs.size(), 1) << QJsonDocument(catalogs).toJson().toStdString();
    EXPECT_EQ(catalogs[0].toObject().value(QLatin1String("name")).toString(), QStringLiteral("Demo"));

    const QJsonArray records = list(QStringLiteral("records"));
    QStringList assets;
    for (const QJsonValue& v : records)
        assets << v.toObject().value(QLatin1String("asset")).toString();
    // Sorted, so the test does not depend on the order of the records. "Sunset small.jpg" comes
    // before "Sunset.jpg" because a space sorts before a full stop.
    assets.sort();
    EXPECT_EQ(assets,
        (QStringList { QStringLiteral("C:\\Demo\\Pictures\\Forest.bmp"),
            QStringLiteral("C:\\Demo\\Pictures\\Harbor.png"), QStringLiteral("C:\\Demo\\Pictures\\Sunset small.jpg"),
            QStringLiteral("C:\\Demo\\Pictures\\Sunset.jpg"), QStringLiteral("C:\\Demo\\Separations\\Poster.eps") }));
    const QJsonObject sunset = byName(records, QStringLiteral("Sunset.jpg"));
    EXPECT_EQ(sunset.value(QLatin1String("type")).toString(), QStringLiteral("JPEG"));
    EXPECT_EQ(stringsOf(sunset.value(QLatin1String("categories"))),
        (QStringList { QStringLiteral("Places\\Coast"), QStringLiteral("Seasons\\Summer") }));
    const QJsonObject poster = byName(records, QStringLiteral("Poster.eps"));
    // Just the beginning is compared, which leaves room for further text after "EPS" in the type.
    EXPECT_TRUE(poster.value(QLatin1String("type")).toString().startsWith(QLatin1String("EPS")))
        << poster.value(QLatin1String("type")).toString().toStdString();

    const QJsonArray tree = list(QStringLiteral("categories"));
    // Compared unsorted: the top level is expected in this order, which is not alphabetical, as
    // Seasons stands before Print.
    EXPECT_EQ(
        namesOf(tree), (QStringList { QStringLiteral("Places"), QStringLiteral("Seasons"), QStringLiteral("Print") }));
    // The tree is nested, with the lower levels under "children". The walk goes Places, Coast,
    // Harbor; this Harbor is a category and not the record Harbor.png.
    const QJsonArray places = byName(tree, QStringLiteral("Places")).value(QLatin1String("children")).toArray();
    EXPECT_EQ(namesOf(places), (QStringList { QStringLiteral("Coast"), QStringLiteral("Forest") }));
    EXPECT_EQ(namesOf(byName(places, QStringLiteral("Coast")).value(QLatin1String("children")).toArray()),
        QStringList { QStringLiteral("Harbor") });

    EXPECT_EQ(namesOf(list(QStringLiteral("status-values"))),
        (QStringList { QStringLiteral("In Progress"), QStringLiteral("Approved"), QStringLiteral("Archived") }));
    EXPECT_TRUE(namesOf(list(QStringLiteral("users"))).contains(QStringLiteral("demo")));

    // The readable listing: a header, then one aligned line per record.
    const Result text = ok({ QStringLiteral("records") });
    // The line break at the end would give an empty last piece, so empty parts are dropped. The
    // six lines are the header and five records.
    const QStringList lines = text.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 6) << text.out.toStdString();
    EXPECT_TRUE(lines[0].startsWith(QLatin1String("ID"))) << lines[0].toStdString();
    // The header gives the column. If NAME starts at position 10, each record line must have a
    // character other than a space at position 10; a blank there makes the anchored pattern return
    // -1.
    const qsizetype nameColumn = lines[0].indexOf(QLatin1String("NAME"));
    for (const QString& line : lines.mid(1))
        EXPECT_NE(line.mid(nameColumn).indexOf(QRegularExpression(QStringLiteral("^\\S"))), -1)
            << "names out of column: " << line.toStdString();

    stopHost();
}

// Takes selections and searches through their forms in turn. Each verb is a process of its own, so
// what one sets and the next reads must have been kept by the host.
TEST_F(E2eTest, SelectionsAndFindThroughTheVerbs)
{
    QHash<QString, qint64> idOf;
    ASSERT_NO_FATAL_FAILURE(serveDemo(idOf));
    // A count of five also shows that no two demo records share a name, since equal names would
    // fall together in the hash.
    ASSERT_EQ(idOf.size(), 5);

    // Asks the host afresh on each call and keeps the order of its answer, so the comparisons
    // below also check order.
    auto selectedRecordIds = [this] {
        QList<qint64> ids;
        for (const QJsonValue& v : ok({ QStringLiteral("selection"), QStringLiteral("--json") })
                                       .json()
                                       .object()
                                       .value(QLatin1String("records"))
                                       .toArray())
            ids << v.toObject().value(QLatin1String("id")).toInteger();
        return ids;
    };
    // Gives full paths and not bare names, because a name can occur at more than one place, as
    // Forest does as a category and within a record name.
    auto selectedCategoryPaths = [this] {
        QStringList paths;
        for (const QJsonValue& v : ok({ QStringLiteral("selection"), QStringLiteral("--json") })
                                       .json()
                                       .object()
                                       .value(QLatin1String("categories"))
                                       .toArray())
            paths << v.toObject().value(QLatin1String("path")).toString();
        return paths;
    };

    const qint64 harbor = idOf.value(QStringLiteral("Harbor.png"));
    const qint64 poster = idOf.value(QStringLiteral("Poster.eps"));
    ok({ QStringLiteral("select-records"), QString::number(poster), QString::number(harbor) });
    // Poster was given before Harbor and comes back first: the selection keeps the order of the
    // command line.
    EXPECT_EQ(selectedRecordIds(), (QList<qint64> { poster, harbor }));
    ok({ QStringLiteral("select-records"), QStringLiteral("all") });
    EXPECT_EQ(selectedRecordIds().size(), 5);
    ok({ QStringLiteral("select-records"), QStringLiteral("none") });
    EXPECT_TRUE(selectedRecordIds().isEmpty());

    // The second path is written in lower case on purpose. It has to match Seasons\\Autumn, and
    // the answer has to carry the catalog's own spelling.
    ok({ QStringLiteral("select-categories"), QStringLiteral("Places\\Coast\\Harbor"),
        QStringLiteral("seasons\\autumn") });
    EXPECT_EQ(selectedCategoryPaths(),
        (QStringList { QStringLiteral("Places\\Coast\\Harbor"), QStringLiteral("Seasons\\Autumn") }));
    ok({ QStringLiteral("select-categories"), QStringLiteral("none") });
    EXPECT_TRUE(selectedCategoryPaths().isEmpty());

    // Two lines joined by "or" find the records of either category; the found set becomes Records.
    const Result found = ok(
        { QStringLiteral("find"), QStringLiteral("Category|is|Autumn"), QStringLiteral("or|Category|is|Separations") });
    // The output is trimmed because the line ends with a line break.
    EXPECT_EQ(found.out.trimmed(), QStringLiteral("found 2"));
    QStringList names = namesOf(list(QStringLiteral("records")));
    names.sort();
    EXPECT_EQ(names, (QStringList { QStringLiteral("Forest.bmp"), QStringLiteral("Poster.eps") }));
    // The found set now holds two records; --all looks past it and still lists five.
    EXPECT_EQ(ok({ QStringLiteral("records"), QStringLiteral("--all"), QStringLiteral("--json") }).array().size(), 5);
    // Harbor.png is outside the found set at this point, and --selected must list it all the same.
    ok({ QStringLiteral("select-records"), QString::number(harbor) });
    EXPECT_EQ(
        namesOf(ok({ QStringLiteral("records"), QStringLiteral("--selected"), QStringLiteral("--json") }).array()),
        QStringList { QStringLiteral("Harbor.png") });

    // A lookalike query made from the big sunset (a record's text is its id) finds its smaller copy.
    ok({ QStringLiteral("find"),
        QStringLiteral("Thumbnail|similar to|%1").arg(idOf.value(QStringLiteral("Sunset.jpg"))) });
    // This search is expected to look at the whole catalog: neither sunset was in the found set
    // left by the search before.
    names = namesOf(list(QStringLiteral("records")));
    // Checked with contains() and not as an exact list, since other records may count as similar
    // too. What matters is that the copy is in and the forest is out.
    EXPECT_TRUE(names.contains(QStringLiteral("Sunset small.jpg"))) << names.join(QLatin1Char(',')).toStdString();
    EXPECT_FALSE(names.contains(QStringLiteral("Forest.bmp"))) << names.join(QLatin1Char(',')).toStdString();

    stopHost();
}

// Runs the host five times on one state folder, ending it in turn by an ordinary stop, by SIGTERM,
// by SIGHUP and by ordinary stops again. Changes made before each end are looked for after the
// next start, so the blocks build on each other and cannot be reordered.
TEST_F(E2eTest, CatalogsPersistInTheStateFolderAndAcrossASignal)
{
    QDir().mkpath(files(QStringLiteral("C/pics")));
    QFile drives(files(QStringLiteral("drives")));
    ASSERT_TRUE(drives.open(QIODevice::WriteOnly));
    // One line of the map: the drive letter, a colon and the native folder. With it,
    // C/pics/one.png becomes C:\\pics\\one.png.
    drives.write("C: " + QFile::encodeName(files(QStringLiteral("C"))) + "\n");
    // Closed here so that the line is on disk before a process reads the map.
    drives.close();
    useDriveMap(files(QStringLiteral("drives")));
    QImage picture(32, 24, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    // save() takes the format from the suffix, so the same picture becomes a PNG and, below, a
    // BMP.
    ASSERT_TRUE(picture.save(files(QStringLiteral("C/pics/one.png"))));
    ASSERT_TRUE(picture.save(files(QStringLiteral("C/pics/two.bmp"))));

    startHost();
    // Started with no catalog and an empty state folder, the host serves an empty list.
    EXPECT_TRUE(list(QStringLiteral("catalogs")).isEmpty());
    ok({ QStringLiteral("create"), files(QStringLiteral("a.vcat")) });
    ok({ QStringLiteral("create"), files(QStringLiteral("b.vcat")) });
    // b was created last, so a is brought to the front by name; the verbs below that name no
    // catalog are meant for it.
    ok({ QStringLiteral("front"), QStringLiteral("a") });
    // One file named natively (put into Windows text by the drive map), one by its Windows path.
    const QJsonArray reports = ok({ QStringLiteral("catalog"), QStringLiteral("--json"),
                                      files(QStringLiteral("C/pics/one.png")), QStringLiteral("C:\\pics\\two.bmp") })
                                   .array();
    // Fatal because both elements are read next. The reports come in the order of the arguments.
    ASSERT_EQ(reports.size(), 2);
    EXPECT_EQ(reports[0].toObject().value(QLatin1String("path")).toString(), QStringLiteral("C:\\pics\\one.png"));
    EXPECT_EQ(reports[0].toObject().value(QLatin1String("added")).toInt(), 1);
    EXPECT_EQ(reports[1].toObject().value(QLatin1String("added")).toInt(), 1);
    // A native path outside every drive has no Windows form; nothing of the command is done then.
    ASSERT_TRUE(picture.save(files(QStringLiteral("C/pics/three.png"))));
    ASSERT_TRUE(picture.save(files(QStringLiteral("outside.png"))));
    const Result unmapped = velmora(
        { QStringLiteral("catalog"), files(QStringLiteral("C/pics/three.png")), files(QStringLiteral("outside.png")) });
    EXPECT_EQ(unmapped.exitCode, 1) << unmapped;
    EXPECT_TRUE(unmapped.err.contains(QStringLiteral("outside.png"))) << unmapped;
    // three.png stands first and has a Windows form, so it would be the third record if the paths
    // were handled one at a time. The count of 2 shows that they are all converted before anything
    // is catalogued.
    EXPECT_EQ(list(QStringLiteral("records")).size(), 2) << "three.png must not have been catalogued";
    // A file the host cannot read as an asset fails with the host's number and says which file.
    QFile junk(files(QStringLiteral("C/pics/junk.bin")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // The length is given because the fourth byte is zero, and without it the text would end there
    // after three bytes.
    junk.write(QByteArray("\x01\x02\x03\x00\xff", 5));
    junk.close();
    // Named by its Windows path, so the conversion succeeds and the failure comes from reading the
    // content.
    const Result unsupported = velmora({ QStringLiteral("catalog"), QStringLiteral("C:\\pics\\junk.bin") });
    EXPECT_EQ(unsupported.exitCode, 1) << unsupported;
    EXPECT_TRUE(unsupported.err.contains(QStringLiteral("50028"))) << unsupported;
    EXPECT_TRUE(unsupported.err.contains(QStringLiteral("junk.bin"))) << unsupported;
    // A status, a user and a setting: three kinds of change. The status and the user are looked
    // for again after the restart.
    ok({ QStringLiteral("add-status"), QStringLiteral("Draft") });
    ok({ QStringLiteral("add-user"), QStringLiteral("alice") });
    ok({ QStringLiteral("set"), QStringLiteral("LogFileName"), QStringLiteral("C:\\logs\\a.log") });
    // Reads the setting back through another process, which shows that the host took it over.
    EXPECT_EQ(ok({ QStringLiteral("settings"), QStringLiteral("--json") })
                  .json()
                  .object()
                  .value(QLatin1String("catalog"))
                  .toObject()
                  .value(QLatin1String("LogFileName"))
                  .toString(),
        QStringLiteral("C:\\logs\\a.log"));
    // stopHost() returns what the host printed; this line shows that it ended in good order and
    // did not just vanish.
    EXPECT_TRUE(stopHost().contains(QStringLiteral("velmora: stopped")));

    // The state folder brings both catalogs back, in their order, with what was done to them.
    startHost();
    // Order matters here: a was brought to the front before the stop and must still be first.
    EXPECT_EQ(namesOf(list(QStringLiteral("catalogs"))), (QStringList { QStringLiteral("a"), QStringLiteral("b") }));
    // This time the catalog is named by its file; above, its short name was enough.
    ok({ QStringLiteral("front"), files(QStringLiteral("a.vcat")) });
    QStringList assets;
    for (const QJsonValue& v : list(QStringLiteral("records")))
        assets << v.toObject().value(QLatin1String("asset")).toString();
    // Not sorted: the records must come back in the order in which they were catalogued.
    EXPECT_EQ(assets, (QStringList { QStringLiteral("C:\\pics\\one.png"), QStringLiteral("C:\\pics\\two.bmp") }));
    EXPECT_TRUE(namesOf(list(QStringLiteral("status-values"))).contains(QStringLiteral("Draft")));
    EXPECT_TRUE(namesOf(list(QStringLiteral("users"))).contains(QStringLiteral("alice")));

    // With batched saving, a change still waits for its commit when SIGTERM comes; the host commits on the way out.
    ok({ QStringLiteral("close"), QStringLiteral("b") });
    EXPECT_EQ(namesOf(list(QStringLiteral("catalogs"))), QStringList { QStringLiteral("a") });
    ok({ QStringLiteral("set"), QStringLiteral("SaveChangesImmediately"), QStringLiteral("false") });
    // The default is true, so a missing setting fails this check and does not pass for false.
    EXPECT_FALSE(ok({ QStringLiteral("settings"), QStringLiteral("--json") })
                     .json()
                     .object()
                     .value(QLatin1String("catalog"))
                     .toObject()
                     .value(QLatin1String("SaveChangesImmediately"))
                     .toBool(true));
    // The batch waits seconds for its commit; the signal follows the change at once.
    ok({ QStringLiteral("add-status"), QStringLiteral("Late") });
    // terminate() sends SIGTERM here. No verb may come between the change and this line, or the
    // batch could be committed by its own delay and the test would no longer cover the commit on
    // exit.
    m_host->terminate();
    EXPECT_TRUE(waitForHostExit().contains(QStringLiteral("stopped on signal")));

    startHost();
    // b was closed before the signal, and that has to be remembered as well.
    EXPECT_EQ(namesOf(list(QStringLiteral("catalogs"))), QStringList { QStringLiteral("a") });
    EXPECT_TRUE(namesOf(list(QStringLiteral("status-values"))).contains(QStringLiteral("Late")));
    // A hang-up (the terminal closed) is an orderly stop too.
    ok({ QStringLiteral("add-status"), QStringLiteral("Later") });
    // QProcess has no call for a hang-up, so the signal is sent to the process id directly.
    ASSERT_EQ(::kill(pid_t(m_host->processId()), SIGHUP), 0);
    EXPECT_TRUE(waitForHostExit().contains(QStringLiteral("stopped on signal")));

    startHost();
    // Read by a new host process, so the status must have come from disk and not from memory.
    EXPECT_TRUE(namesOf(list(QStringLiteral("status-values"))).contains(QStringLiteral("Later")));
    stopHost();

    // A remembered catalog that is gone is named on the way up, and the host serves without it.
    ASSERT_TRUE(QFile::remove(files(QStringLiteral("a.vcat"))));
    startHost();
    // The missing file is dropped from the list and does not keep the host from starting.
    EXPECT_TRUE(list(QStringLiteral("catalogs")).isEmpty());
    stopHost();
    // Checked after the stop, when the host can write nothing more to its error output.
    EXPECT_TRUE(m_hostErr.contains(QStringLiteral("a.vcat"))) << m_hostErr.toStdString();
}

// Starts a second host by hand, since startHost() looks after the one in m_host. The refusal must
// be readable by a person and must leave the first host working.
TEST_F(E2eTest, ASecondHostOnTheSameRuntimeFolderIsRefused)
{
    startHost();
    // A state folder of its own, so the runtime folder is the one thing the two hosts share and
    // the refusal can be put down to it.
    QTemporaryDir otherState;
    QProcess second;
    second.setProcessEnvironment(m_env);
    second.start(QStringLiteral(VELMORA_BINARY),
        { QStringLiteral("--runtime-dir"), m_runtime.path(), QStringLiteral("serve"), QStringLiteral("--state-dir"),
            otherState.path() });
    // Fatal: a second host that did serve would go on running, and the wait would end at its time
    // limit.
    ASSERT_TRUE(second.waitForFinished(kProcessTimeoutMs));
    EXPECT_NE(second.exitCode(), 0);
    const QString err = QString::fromLocal8Bit(second.readAllStandardError());
    EXPECT_TRUE(err.contains(QStringLiteral("already serving"))) << err.toStdString();
    // The process id tells the user which process to stop.
    EXPECT_TRUE(err.contains(QString::number(m_host->processId())))
        << "the message names the running host: " << err.toStdString();
    // A script that waits for the serving message on standard output must not be misled by a
    // refused host.
    EXPECT_TRUE(second.readAllStandardOutput().isEmpty()) << "the refused host must not say it serves";

    // The first host is untouched and still answers.
    EXPECT_TRUE(list(QStringLiteral("catalogs")).isEmpty());
    stopHost();
}

// Checks both the exit code and the message. Code 1 stands for a well-formed command that could
// not be carried out, code 2 for a command line that is itself wrong.
TEST_F(E2eTest, FailuresReachTheUserWithTheirCause)
{
    // Nobody serves this folder yet.
    const Result noHost = velmora({ QStringLiteral("catalogs") });
    // The failure has to come from the verb process itself, as no host is there to answer.
    EXPECT_EQ(noHost.exitCode, 1) << noHost;
    EXPECT_TRUE(noHost.err.contains(QStringLiteral("not running"))) << noHost;

    startHost();
    struct Case
    {
        // The command line after the program name, the exit code it must give, and a piece of text
        // that its error output must contain.
        QStringList args;
        int exitCode;
        QString inMessage;
    };
    const QString missing = files(QStringLiteral("nowhere/missing.vcat"));
    // The order has a meaning: "records" expects that no catalog is open, which holds because the
    // "open" before it fails. A case that opens a catalog would have to come after it.
    const Case cases[] = {
        { { QStringLiteral("open"), missing }, 1, QStringLiteral("missing.vcat") },
        { { QStringLiteral("records") }, 1, QStringLiteral("No catalog is open") },
        { { QStringLiteral("close"), QStringLiteral("nothing-by-this-name") }, 1,
            QStringLiteral("nothing-by-this-name") },
        { { QStringLiteral("select-records"), QStringLiteral("seven") }, 2, QStringLiteral("seven") },
        { { QStringLiteral("set"), QStringLiteral("LogFileName") }, 2, QStringLiteral("usage") },
        { { QStringLiteral("find"), QStringLiteral("Category|is") }, 2, QStringLiteral("Category|is") },
        { { QStringLiteral("records"), QStringLiteral("--yaml") }, 2, QStringLiteral("--yaml") },
        { { QStringLiteral("no-such-verb") }, 2, QStringLiteral("no-such-verb") },
    };
    for (const Case& c : cases) {
        const Result r = velmora(c.args);
        // The arguments are added to the message, because the line number is the same for all
        // cases in the loop.
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args.join(QLatin1Char(' ')).toStdString() << "\n" << r;
        EXPECT_TRUE(r.err.contains(c.inMessage)) << c.args.join(QLatin1Char(' ')).toStdString() << "\n" << r;
        // Errors belong on standard error alone, so a script that reads the output does not take a
        // message for data.
        EXPECT_TRUE(r.out.isEmpty()) << r;
    }
    stopHost();
}

#ifdef BATCHCLASSIFIER_BINARY
// The tool gets no arguments that name records or categories; it works on the two selections held
// by the host. Both must therefore be made before it starts.
TEST_F(E2eTest, BatchClassifierAssignsTheSelectedCategoriesToTheSelectedRecords)
{
    QHash<QString, qint64> idOf;
    ASSERT_NO_FATAL_FAILURE(serveDemo(idOf));
    // Taken before the tool runs, as the measure for a record that must stay as it is.
    const QJsonObject forestBefore = byName(list(QStringLiteral("records")), QStringLiteral("Forest.bmp"));
    ok({ QStringLiteral("select-records"), QString::number(idOf.value(QStringLiteral("Harbor.png"))),
        QString::number(idOf.value(QStringLiteral("Poster.eps"))) });
    // One category below another and one at the top level, so both kinds of path are covered.
    ok({ QStringLiteral("select-categories"), QStringLiteral("Seasons\\Autumn"), QStringLiteral("Print") });

    const Result run = tool(QStringLiteral(BATCHCLASSIFIER_BINARY));
    EXPECT_EQ(run.exitCode, 0) << run;

    // Listed again after the run; the earlier listing is a copy and would not show the changes.
    const QJsonArray records = list(QStringLiteral("records"));
    for (const char* name : { "Harbor.png", "Poster.eps" }) {
        const QStringList categories
            = stringsOf(byName(records, QString::fromLatin1(name)).value(QLatin1String("categories")));
        // contains() and not equality, because the records may also hold categories from before
        // the run.
        EXPECT_TRUE(categories.contains(QStringLiteral("Seasons\\Autumn")))
            << name << ": " << categories.join(QLatin1Char(',')).toStdString();
        EXPECT_TRUE(categories.contains(QStringLiteral("Print")))
            << name << ": " << categories.join(QLatin1Char(',')).toStdString();
    }
    // A record that was not selected keeps what it had.
    EXPECT_EQ(byName(records, QStringLiteral("Forest.bmp")).value(QLatin1String("categories")),
        forestBefore.value(QLatin1String("categories")));

    stopHost();
}
#endif

} // namespace
