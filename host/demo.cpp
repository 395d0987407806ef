/*
 * Builds a complete demo in one folder: it draws pictures, writes an EPS separation set and a
 * drive map, then has a host of its own catalogue and file them. makeDemoCommand drives the
 * sequence: layoutFor fixes the paths, writeFiles creates the files and returns their Windows
 * paths, and fillCatalog takes those paths into the new catalog. The files must exist and the
 * drive map must be set before the host starts work. File names tie the steps together, as
 * fillCatalog finds each record's filing by the name that writeFiles gave the file. Helpers report
 * failure by throwing Error, which makeDemoCommand turns into a message and an exit code.
 */
#include "demo.h"

#include "cli.h"
#include "host.h"

#include "automation/error.h"
#include "platform/drivemap.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QSaveFile>
#include <QTemporaryDir>

#include <array>
#include <cstdio>

namespace velmora::host::demo {

using automation::DispatchPtr;
using automation::Error;
using automation::Member;
using automation::Variant;

namespace {

// QSaveFile writes to a temporary file and puts it in place only on commit(), so a failed or short
// write leaves an earlier file of that name as it was.
void writeText(const QString& path, const QByteArray& bytes)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        throw Error(automation::err::PathFileAccessError,
            QStringLiteral("Cannot write the demo file %1: %2").arg(path, f.errorString()));
}

// A quality of -1 picks the format's default. QImage::save reports only success or failure, so the
// message can name the path but no cause.
void saveImage(const QImage& image, const QString& path, const char* format, int quality)
{
    if (!image.save(path, format, quality))
        throw Error(automation::err::PathFileAccessError, QStringLiteral("Cannot write the demo picture %1").arg(path));
}

// mkpath creates missing parents as well and succeeds if the folder is already there, so a
// repeated run gets past this step.
void makeFolder(const QString& path)
{
    if (!QDir().mkpath(path))
        throw Error(automation::err::PathNotFound, QStringLiteral("Cannot create the demo folder %1").arg(path));
}

// --- pictures: drawn, so the demo needs no sample files and is the same on every machine --------------

QImage sunset()
{
    // A new QImage holds undefined pixels. The sky (300 rows) and the sea (180 rows) together
    // cover all 480, so none of them shows.
    QImage img(640, 480, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 300);
    sky.setColorAt(0, QColor(72, 40, 120));
    sky.setColorAt(0.6, QColor(230, 110, 60));
    sky.setColorAt(1, QColor(255, 200, 90));
    p.fillRect(0, 0, 640, 300, sky);
    // The sun reaches down to y 340, below the horizon at 300. The sea is painted after it and
    // cuts it off there, so the order of these steps matters.
    QRadialGradient sun(210, 270, 80);
    sun.setColorAt(0, QColor(255, 245, 200));
    sun.setColorAt(1, QColor(255, 170, 60));
    p.setPen(Qt::NoPen);
    p.setBrush(sun);
    p.drawEllipse(QPointF(210, 270), 70, 70);
    QLinearGradient sea(0, 300, 0, 480);
    sea.setColorAt(0, QColor(40, 50, 110));
    sea.setColorAt(1, QColor(10, 15, 40));
    p.fillRect(0, 300, 640, 180, sea);
    p.setBrush(QColor(255, 190, 110));
    // The sun's reflection: twelve bars centred on its x of 210, narrowing from 130 to 31 wide,
    // the last one at y 464 and so still inside the picture.
    for (int i = 0; i < 12; ++i) {
        const qreal w = 130 - i * 9;
        p.drawRect(QRectF(210 - w / 2, 310 + i * 14, w, 3));
    }
    // A dark headland on the right; a picture that is the same both ways round leaves half of a
    // perceptual hash to chance.
    QPainterPath headland;
    // The foot lies at 330, thirty rows below the horizon, so the land overlaps the water. It is
    // drawn last for that reason.
    headland.moveTo(400, 300);
    headland.cubicTo(470, 190, 560, 150, 640, 140);
    headland.lineTo(640, 330);
    headland.lineTo(400, 330);
    headland.closeSubpath();
    p.setBrush(QColor(25, 20, 45));
    p.drawPath(headland);
    return img;
}

QImage harbor()
{
    // Sky (200 rows) and water (120 rows) fill the whole height of 320, so no undefined pixels
    // remain.
    QImage img(480, 320, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 200);
    sky.setColorAt(0, QColor(90, 160, 230));
    sky.setColorAt(1, QColor(200, 225, 245));
    p.fillRect(0, 0, 480, 200, sky);
    p.fillRect(0, 200, 480, 120, QColor(30, 90, 140));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(240, 240, 235));
    // A pale tower standing on the waterline at y 200, with two red bands painted over it.
    p.drawRect(380, 90, 26, 110);
    p.setBrush(QColor(200, 40, 40));
    p.drawRect(380, 120, 26, 14);
    p.drawRect(380, 160, 26, 14);
    // Three boats start at x 60, 160 and 260. Each hull is 70 wide, so the last ends at 330, clear
    // of the tower at 380. The sail tops drop by 8 from boat to boat and the hull colour gets
    // redder, so the boats differ.
    for (int i = 0; i < 3; ++i) {
        const qreal x = 60 + i * 100;
        QPainterPath hull;
        hull.moveTo(x, 210);
        hull.lineTo(x + 70, 210);
        hull.lineTo(x + 58, 232);
        hull.lineTo(x + 12, 232);
        hull.closeSubpath();
        p.setBrush(QColor(120 + i * 40, 70, 40));
        p.drawPath(hull);
        QPainterPath sail;
        sail.moveTo(x + 35, 120 + i * 8);
        sail.lineTo(x + 35, 205);
        sail.lineTo(x + 5, 205);
        sail.closeSubpath();
        p.setBrush(QColor(250, 250, 250));
        p.drawPath(sail);
    }
    return img;
}

QImage forest()
{
    QImage img(400, 300, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 300);
    sky.setColorAt(0, QColor(180, 210, 170));
    sky.setColorAt(1, QColor(60, 100, 50));
    p.fillRect(img.rect(), sky);
    p.setPen(Qt::NoPen);
    // Rows are painted from back to front with bases at 180, 225 and 270, so nearer trees cover
    // those behind. The middle row is shifted by 26, half the spacing of 52, to stand in the gaps.
    for (int row = 0; row < 3; ++row) {
        for (int i = 0; i < 8; ++i) {
            const qreal x = i * 52 + (row % 2) * 26 - 10;
            const qreal base = 180 + row * 45;
            QPainterPath tree;
            tree.moveTo(x, base);
            // The heights cycle through 90, 78 and 66, which keeps a row from looking like one
            // repeated tree.
            tree.lineTo(x + 24, base - 90 + (i % 3) * 12);
            tree.lineTo(x + 48, base);
            tree.closeSubpath();
            p.setBrush(QColor(20 + row * 15, 70 + row * 25 + (i % 2) * 10, 30));
            p.drawPath(tree);
            p.setBrush(QColor(90, 60, 30));
            p.drawRect(QRectF(x + 20, base, 8, 14));
        }
    }
    return img;
}

// --- the separation set: a DCS 1.0 composite and one grey plate per process ink -----------------------

struct Shape
{
    const char* path; // PostScript that builds a path
    // Ink amounts from 0 to 1 in the order cyan, magenta, yellow, black; posterPlate's ink number
    // indexes this array.
    std::array<double, 4> cmyk;
};

// The single source for the composite and the four plates, so they show the same artwork. The
// order counts: later shapes are painted over earlier ones. The first also clips the drawing to
// the 288 by 144 bounding box.
const std::array<Shape, 3>& posterShapes()
{
    static const std::array<Shape, 3> shapes = { {
        { "0 0 288 144 rectclip 0 0 288 144 rectpath", { 0.10, 0.70, 0.90, 0.05 } },
        { "newpath 72 72 48 0 360 arc closepath", { 0.00, 0.85, 0.30, 0.00 } },
        { "newpath 140 40 moveto 260 40 lineto 260 104 lineto 140 104 lineto closepath", { 0.80, 0.20, 0.00, 0.10 } },
    } };
    return shapes;
}

// extraComments must be whole lines, each ending in a newline, because the end-of-comments line
// follows directly. The prolog defines rectpath, which the first poster shape calls. The closing
// gsave is matched by the grestore in kEpsTrailer, so the two have to be used together.
QByteArray epsHeader(const QString& title, const QString& extraComments)
{
    static const char* const header = "%!PS-Adobe-3.0 EPSF-3.0\n"
                                      "%%Creator: velmora make-demo\n"
                                      "%%Title: %1\n"
                                      "%%BoundingBox: 0 0 288 144\n"
                                      "%%LanguageLevel: 2\n"
                                      "%2"
                                      "%%EndComments\n"
                                      "%%BeginProlog\n"
                                      "/rectpath { 4 dict begin /h exch def /w exch def /y exch def /x exch def\n"
                                      "  newpath x y moveto w 0 rlineto 0 h rlineto w neg 0 rlineto closepath end } "
                                      "bind def\n"
                                      "%%EndProlog\n"
                                      "%%Page: 1 1\n"
                                      "gsave\n";
    // Both values are filled in by one arg() call, so a percent sign and digit inside the title
    // would not be taken for a placeholder. The doubled percent signs pass through unchanged, as
    // arg() replaces only numbered markers.
    return QString::fromLatin1(header).arg(title, extraComments).toLatin1();
}

const QByteArray kEpsTrailer = "grestore\nshowpage\n%%Trailer\n%%EOF\n";

// Always uses a decimal point, whatever the locale, as PostScript needs: 0.1 gives 0.10.
QByteArray number(double v)
{
    return QByteArray::number(v, 'f', 2);
}

// The plate comments name sibling files, Poster.C to Poster.K for the base Poster. writeFiles must
// save the plates under exactly these names for the references to hold.
QByteArray posterComposite(const QString& base)
{
    static const char* const plates = "%%DocumentProcessColors: Cyan Magenta Yellow Black\n"
                                      "%%CyanPlate: %1.C\n"
                                      "%%MagentaPlate: %1.M\n"
                                      "%%YellowPlate: %1.Y\n"
                                      "%%BlackPlate: %1.K\n";
    QByteArray eps = epsHeader(base + QStringLiteral(".eps"), QString::fromLatin1(plates).arg(base));
    for (const Shape& s : posterShapes())
        eps += QByteArray(s.path) + " " + number(s.cmyk[0]) + " " + number(s.cmyk[1]) + " " + number(s.cmyk[2]) + " "
            + number(s.cmyk[3]) + " setcmykcolor fill\n";
    return eps + kEpsTrailer;
}

// ink runs from 0 to 3 and selects the colour name, the suffix and the cmyk entry alike; it isn't
// range-checked. Gray is the reverse of ink, so the circle's 0.85 magenta becomes 0.15 setgray. A
// shape with none of this ink is still painted, in white, so it knocks out what lies under it as
// it does in the composite.
QByteArray posterPlate(const QString& base, int ink)
{
    static const std::array<const char*, 4> names = { "Cyan", "Magenta", "Yellow", "Black" };
    static const std::array<const char*, 4> suffixes = { "C", "M", "Y", "K" };
    const auto i = std::size_t(ink);
    QByteArray eps = epsHeader(QStringLiteral("%1.%2").arg(base, QLatin1String(suffixes[i])),
        QStringLiteral("%%PlateColor: %1\n").arg(QLatin1String(names[i])));
    // A plate carries one ink: white where there is none, black where it is full.
    for (const Shape& s : posterShapes())
        eps += QByteArray(s.path) + " " + number(1.0 - s.cmyk[i]) + " setgray fill\n";
    return eps + kEpsTrailer;
}

// --- the catalog ---------------------------------------------------------------------------------------

DispatchPtr object(const Variant& v, const QString& what)
{
    // Turns an empty result into an error that names the missing item, so callers can use the
    // returned pointer without a check of their own.
    DispatchPtr o = v.toObject();
    if (!o)
        throw Error(automation::err::ObjectRequired, QStringLiteral("The host gave no object for %1").arg(what));
    return o;
}

// Adds a named category under a collection (top level or SubCategories) and gives it.
DispatchPtr addCategory(const DispatchPtr& collection, const QString& name)
{
    // Add is called without a name, so the category exists first and is named in a second step.
    DispatchPtr category = object(collection->call(Member::named("Add")), QStringLiteral("a new category"));
    category->put(Member::id(1, QStringLiteral("Name")), Variant(name));
    return category;
}

// Without a backslash lastIndexOf gives -1, the start becomes 0 and the whole string is returned.
// Otherwise the part after the last one is kept, such as Harbor.png.
QString fileNameOf(const QString& windowsPath)
{
    return windowsPath.mid(windowsPath.lastIndexOf(QLatin1Char('\\')) + 1);
}

} // namespace

Layout layoutFor(const QString& root)
{
    // Made absolute because the path is also written into the drive map, where it must not depend
    // on the current directory. Cleaning drops a trailing slash, so "demo" and "demo/" give the
    // same layout. Nothing is created here.
    const QString abs = QDir::cleanPath(QFileInfo(root).absoluteFilePath());
    return { abs, abs + QStringLiteral("/drives"), abs + QStringLiteral("/Demo.vcat") };
}

QStringList writeFiles(const Layout& layout)
{
    const QString drive = layout.root + QStringLiteral("/C");
    const QString pictures = drive + QStringLiteral("/Demo/Pictures");
    const QString separations = drive + QStringLiteral("/Demo/Separations");
    // Creating these two also creates the root, C and Demo above them, so the drive map can be
    // written into the root next.
    makeFolder(pictures);
    makeFolder(separations);
    // encodeName gives the path in the file system's own encoding, so a folder name outside ASCII
    // keeps the bytes it has on disk.
    writeText(layout.drivesFile,
        "# The demo's drive map: C: is the folder C beside this file.\nC: " + QFile::encodeName(drive) + "\n");

    const QImage big = sunset();
    saveImage(big, pictures + QStringLiteral("/Sunset.jpg"), "JPEG", 90);
    // The same picture at half size and a lower quality: a pair for the lookalike search to find.
    saveImage(big.scaled(320, 240, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
        pictures + QStringLiteral("/Sunset small.jpg"), "JPEG", 55);
    saveImage(harbor(), pictures + QStringLiteral("/Harbor.png"), "PNG", -1);
    saveImage(forest(), pictures + QStringLiteral("/Forest.bmp"), "BMP", -1);

    // One base name feeds the file names and the plate references inside the composite, which
    // keeps them in agreement.
    const QString base = QStringLiteral("Poster");
    writeText(separations + QLatin1Char('/') + base + QStringLiteral(".eps"), posterComposite(base));
    // The same order as the suffixes in posterPlate: ink 2 writes Poster.Y with the yellow plate's
    // content.
    static const std::array<const char*, 4> suffixes = { ".C", ".M", ".Y", ".K" };
    for (int ink = 0; ink < 4; ++ink)
        writeText(
            separations + QLatin1Char('/') + base + QLatin1String(suffixes[std::size_t(ink)]), posterPlate(base, ink));

    // These are the files written above as seen through the drive map, with C: standing for the
    // folder C. The four plates are left out; only their main file is listed. A name changed here
    // must also change in fillCatalog's filing table, or the count at its end no longer matches.
    return {
        QStringLiteral("C:\\Demo\\Pictures\\Sunset.jpg"),
        QStringLiteral("C:\\Demo\\Pictures\\Sunset small.jpg"),
        QStringLiteral("C:\\Demo\\Pictures\\Harbor.png"),
        QStringLiteral("C:\\Demo\\Pictures\\Forest.bmp"),
        QStringLiteral("C:\\Demo\\Separations\\Poster.eps"),
    };
}

void fillCatalog(const DispatchPtr& catalog, const QStringList& assets)
{
    // Cataloguing comes first, because the filing loop below walks the records that these calls
    // are expected to produce.
    for (const QString& asset : assets)
        catalog->call(Member::id(50, QStringLiteral("CatalogAsset")), { Variant(asset) });

    const DispatchPtr top
        = object(catalog->get(Member::id(9, QStringLiteral("Categories"))), QStringLiteral("Categories"));
    // Fetches the child collection of a category, so that addCategory works the same way at every
    // level.
    auto sub = [](const DispatchPtr& parent) {
        return object(parent->get(Member::id(5, QStringLiteral("SubCategories"))), QStringLiteral("SubCategories"));
    };
    // Parents are made before their children, since a child is added to its parent's collection.
    // The result is Places with Coast (holding Harbor) and Forest, Seasons with Summer and Autumn,
    // and Print with Separations.
    const DispatchPtr places = addCategory(top, QStringLiteral("Places"));
    const DispatchPtr coast = addCategory(sub(places), QStringLiteral("Coast"));
    const DispatchPtr harborCategory = addCategory(sub(coast), QStringLiteral("Harbor"));
    const DispatchPtr forestCategory = addCategory(sub(places), QStringLiteral("Forest"));
    const DispatchPtr seasons = addCategory(top, QStringLiteral("Seasons"));
    const DispatchPtr summer = addCategory(sub(seasons), QStringLiteral("Summer"));
    const DispatchPtr autumn = addCategory(sub(seasons), QStringLiteral("Autumn"));
    const DispatchPtr print = addCategory(top, QStringLiteral("Print"));
    const DispatchPtr separationsCategory = addCategory(sub(print), QStringLiteral("Separations"));

    // The position in this list is what Filing::status refers to: 0 is In Progress, 1 Approved and
    // 2 Archived. Reordering the names would change the status of the demo records.
    QList<DispatchPtr> statuses;
    for (const char* status : { "In Progress", "Approved", "Archived" })
        statuses << object(catalog->call(Member::named("AddStatusValue"), { Variant(QString::fromLatin1(status)) }),
            QStringLiteral("a new status value"));
    object(catalog->get(Member::id(33, QStringLiteral("Users"))), QStringLiteral("Users"))
        ->call(Member::named("Add"), { Variant(QStringLiteral("demo")) });

    // How each demo file is filed, by file name: categories, status (an index into statuses, or -1), notes.
    struct Filing
    {
        QString file;
        QList<DispatchPtr> categories;
        int status;
        QString notes;
    };
    // The entries cover the optional cases too: the small sunset has no status, and the forest has
    // no notes.
    const QList<Filing> filing = {
        { QStringLiteral("Sunset.jpg"), { coast, summer }, 1, QStringLiteral("Evening at the bay") },
        { QStringLiteral("Sunset small.jpg"), { coast, summer }, -1, QStringLiteral("Web copy of Sunset.jpg") },
        { QStringLiteral("Harbor.png"), { harborCategory, summer }, 0,
            QStringLiteral("Harbor survey, see https://example.org/harbor") },
        { QStringLiteral("Forest.bmp"), { forestCategory, autumn }, 2, QString() },
        { QStringLiteral("Poster.eps"), { separationsCategory }, 0, QStringLiteral("Four-colour separations") },
    };
    const DispatchPtr records
        = object(catalog->get(Member::id(3, QStringLiteral("Records"))), QStringLiteral("Records"));
    // Read once, which is enough because the loop changes records but adds none. Items are
    // requested from 0 to count - 1.
    const int count = records->get(Member::named("Count")).toInt();
    int filed = 0;
    for (int i = 0; i < count; ++i) {
        const DispatchPtr record
            = object(records->call(Member::named("Item"), { Variant(qint32(i)) }), QStringLiteral("a record"));
        // The record's asset is reduced to its last path part, so the table needs no folders. A
        // record that matches no entry is passed over and not counted.
        const QString name = fileNameOf(record->get(Member::id(11, QStringLiteral("Asset"))).toString());
        for (const Filing& f : filing) {
            if (f.file.compare(name, Qt::CaseInsensitive) != 0)
                continue;
            const DispatchPtr own = object(
                record->get(Member::id(25, QStringLiteral("Categories"))), QStringLiteral("a record's Categories"));
            for (const DispatchPtr& category : f.categories)
                own->call(Member::named("Add"), { Variant(category) });
            // The status is an object, so it is assigned by reference with putRef, while the plain
            // text of the notes goes through put. With -1 the record keeps whatever status it had.
            if (f.status >= 0)
                record->putRef(Member::named("Status"), Variant(statuses[f.status]));
            if (!f.notes.isEmpty())
                record->put(Member::named("Notes"), Variant(f.notes));
            ++filed;
        }
    }
    // Catches an asset that was not catalogued or came back under another name: with one file
    // missing, filed is 4 against 5 entries. Without this check the demo would be incomplete and
    // still reported as made.
    if (filed != filing.size())
        throw Error(automation::err::FileNotFound,
            QStringLiteral("The demo catalog holds %1 of the %2 demo files after cataloguing")
                .arg(filed)
                .arg(filing.size()));
}

} // namespace velmora::host::demo

namespace velmora::host {

int makeDemoCommand(const QStringList& args)
{
    // Exactly one folder is accepted. An argument starting with two dashes counts as a mistyped
    // option, so no folder of that name is created.
    if (args.size() != 1 || args.first().startsWith(QLatin1String("--"))) {
        std::fputs("usage: velmora make-demo DIR\n", stderr);
        return cli::kExitUsage;
    }
    const demo::Layout layout = demo::layoutFor(args.first());
    try {
        // Checked before anything is written, so a refused run leaves the existing demo's pictures
        // and drive map as they are.
        if (QFileInfo::exists(layout.catalogFile))
            throw automation::Error(automation::err::FileAlreadyExists,
                QStringLiteral("The demo catalog %1 already exists; make the demo in a new folder")
                    .arg(layout.catalogFile));
        const QStringList assets = demo::writeFiles(layout);
        // Our own host, with a throw-away state folder, reading the demo's drive map.
        qputenv("VELMORA_DRIVES", QFile::encodeName(layout.drivesFile));
        // Declared before the host, so it is destroyed after it: the folder is removed only once
        // the host that uses it is gone.
        QTemporaryDir state;
        if (!state.isValid())
            throw automation::Error(
                automation::err::PathNotFound, QStringLiteral("Cannot create a temporary state folder"));
        Host host(state.path());
        // app and catalog are declared after the host, so these references are released before the
        // host is destroyed.
        const automation::DispatchPtr app = host.application();
        const automation::DispatchPtr catalog = app->call(automation::Member::named(QStringLiteral("CreateCatalog")),
                                                       { automation::Variant(layout.catalogFile) })
                                                    .toObject();
        if (!catalog)
            throw automation::Error(automation::err::ObjectRequired,
                QStringLiteral("The host created no catalog at %1").arg(layout.catalogFile));
        demo::fillCatalog(catalog, assets);
        // Closed inside the try block, so an automation::Error raised while closing makes the
        // command fail before success is printed.
        host.closeAll();
    } catch (const automation::Error& e) {
        // Files already written stay in the folder after a failure. If the catalog file is among
        // them, the next run in that folder is refused by the check above.
        std::fprintf(stderr, "velmora: make-demo: %s\n", qPrintable(e.description()));
        return cli::kExitFailed;
    }
    // Reached only when every step succeeded. Results go to stdout and errors to stderr, so a
    // script can read the two paths on their own.
    std::fprintf(stdout, "velmora: demo catalog %s\nvelmora: drive map %s\n", qPrintable(layout.catalogFile),
        qPrintable(layout.drivesFile));
    return cli::kExitOk;
}

} // namespace velmora::host
