/*
 * Turns a command line into a verb with arguments, runs that verb against a running host over the
 * automation connection, and prints the answer as aligned text or as JSON. parseInvocation fills
 * an Invocation, and runControlVerb looks its verb up in the table of verbs() and hands the verb's
 * function a Context, which connects when app() is first called. A verb reports trouble by
 * throwing, and runControlVerb turns the exception into a message on the error stream and an exit
 * code. Verbs check their flags and argument counts before they call app(), an order new verbs
 * must keep.
 */
#include "cli.h"

#include "serve.h"

#include "automation/client.h"
#include "automation/error.h"
#include "automation/runtimedir.h"
#include "platform/drivemap.h"
#include "platform/files.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <functional>
#include <map>

namespace velmora::host::cli {

using automation::DispatchPtr;
using automation::Error;
using automation::Member;
using automation::Variant;
using automation::VariantList;

namespace {

// A usage mistake of the person at the keyboard; the host is never asked.
struct UsageError
{
    // Printed between the verb's name and its usage line, so it is a fragment without a final
    // newline.
    QString message;
};

// The host did nothing because the verb needs the person's say first; the message tells what to add.
struct NeedsAgreement
{
    // Carries its own line breaks, because runControlVerb adds none. Empty means that the answer
    // is already printed and that the exit code alone has to tell the refusal.
    QString message;
};

// Converts to the locale's encoding and writes by length, so a zero character inside the text does
// not cut it short. The flush after each call lets a listing that is fetched in pages show up page
// by page, even when the output is a pipe and stdio would hold it back.
void print(FILE* f, const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), f);
    std::fflush(f);
}

// The front catalog, or a clear failure when the host has none open.
DispatchPtr frontCatalog(const DispatchPtr& app)
{
    // An answer without an object gives a null pointer here. Throwing at this point saves the
    // callers a check of their own: what they get back can be used at once.
    DispatchPtr catalog = app->get(Member::named("FrontCatalog")).toObject();
    if (!catalog)
        throw Error(automation::err::ObjectRequired, QStringLiteral("No catalog is open in the host"));
    return catalog;
}

// Catalog files are named by native paths; the host runs in a folder of its own, so they travel absolute.
QString absoluteNative(const QString& path)
{
    // Resolved against the working folder of this process. The file need not exist, which the
    // create verb depends on, and symbolic links stay as they are.
    return QFileInfo(path).absoluteFilePath();
}

// A name, or a path when the argument names a file here.
QString nameOrPath(const QString& arg)
{
    // An existing file wins over a catalog name. With a file Photos in the working folder /tmp,
    // "close Photos" sends /tmp/Photos; from a folder without such a file it sends the bare name
    // Photos.
    return QFileInfo::exists(arg) ? absoluteNative(arg) : arg;
}

// Accepts a path that starts with two backslashes, or a drive letter with a colon followed by a
// slash of either kind or by nothing. So C:\a, c:/a and C: count as Windows paths, while C:a does
// not and is handled as a native file name.
bool isWindowsPath(const QString& path)
{
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:([\\\\/]|$)"));
    return path.startsWith(QLatin1String("\\\\")) || drive.match(path).hasMatch();
}

// The host speaks Windows path text; a native path is put into it by the same drive map the tools use.
QString windowsPathOfNative(const QString& native)
{
    return platform::DriveMap::fromEnvironment().toWindows(native);
}

// A verb's arguments after takeOptions has sorted them: flags holds each known option once, rest
// holds the plain arguments in the order they were typed.
struct Options
{
    QStringList flags;
    QStringList rest;
    bool json() const { return flags.contains(QLatin1String("--json")); }
};

// Splits a verb's arguments into the flags it knows and the rest; "--" makes everything after it plain.
Options takeOptions(const QStringList& args, const QStringList& allowed = {})
{
    // With --json allowed, the arguments "--json -- --x a" give flags {--json} and rest {--x, a}.
    // One leading dash does not make an option, so -5 is a plain argument. This is also how a
    // value that begins with two dashes gets through: "set NAME -- --x".
    Options o;
    bool literal = false;
    for (const QString& a : args) {
        if (!literal && a == QLatin1String("--")) {
            literal = true;
        } else if (!literal && a.startsWith(QLatin1String("--"))) {
            // Each verb passes its own list of allowed flags, so a flag that belongs to another
            // verb is refused here instead of being silently ignored.
            if (!allowed.contains(a))
                throw UsageError { QStringLiteral("unknown option %1").arg(a) };
            if (!o.flags.contains(a))
                o.flags << a;
        } else {
            o.rest << a;
        }
    }
    return o;
}

const QStringList kJsonFlag = { QStringLiteral("--json") };

// Both limits are inclusive. The text in what completes the sentence "VERB takes ...", so it has
// to read as a noun phrase; it is decoded as Latin-1.
void requireCount(const QString& verb, const QStringList& rest, qsizetype min, qsizetype max, const char* what)
{
    if (rest.size() < min || rest.size() > max)
        throw UsageError { QStringLiteral("%1 takes %2").arg(verb, QString::fromLatin1(what)) };
}

// --- rendering -------------------------------------------------------------------------------------

QString cellText(const QJsonValue& v)
{
    // Gives one table cell as a single line. Null and a missing key both give an empty cell, which
    // lets the table functions ask an object for a column it does not have.
    switch (v.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return {};
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double d = v.toDouble();
        // QString::number on a double keeps six significant digits, so an id of 1234567 would come
        // out as 1.23457e+06. Whole numbers therefore go through a 64-bit integer and keep all
        // their digits; fractions keep the short form.
        return d == double(qint64(d)) ? QString::number(qint64(d)) : QString::number(d);
    }
    case QJsonValue::String: {
        // One record per line: line breaks in notes would tear the table apart.
        QString s = v.toString();
        // The pair must be replaced before the single characters. Otherwise the two halves of one
        // Windows line break would each become a separator, and "a\r\nb" would show two slashes
        // instead of "a / b".
        s.replace(QLatin1String("\r\n"), QLatin1String(" / "));
        s.replace(QLatin1Char('\r'), QLatin1String(" / "));
        s.replace(QLatin1Char('\n'), QLatin1String(" / "));
        // The column widths count a tab as one character, but a terminal may advance several
        // places for it, which would push the following columns out of line.
        s.replace(QLatin1Char('\t'), QLatin1Char(' '));
        return s;
    }
    case QJsonValue::Array: {
        QStringList parts;
        // A list of objects is shown by name: [{"id":1,"name":"Red"},{"id":2,"name":"Blue"}]
        // becomes "Red, Blue". Items without a name go through this function again, so a nested
        // array is flattened and an unnamed object appears as compact JSON.
        for (const QJsonValue& item : v.toArray())
            parts << (item.isObject() && item.toObject().contains(QLatin1String("name"))
                    ? cellText(item.toObject().value(QLatin1String("name")))
                    : cellText(item));
        return parts.join(QLatin1String(", "));
    }
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    }
    return {};
}

// Pads each column to its widest cell, with two blanks between columns. Rows must not have more
// cells than the header, since the widths are kept per header cell. Header ID, NAME with rows 1, a
// and 200, b gives widths 3 and 4, so the second column starts at the sixth character of each
// line. Widths count QString characters, not screen columns.
QString alignedTable(const QStringList& header, const QList<QStringList>& rows)
{
    QList<qsizetype> widths;
    for (const QString& h : header)
        widths << h.size();
    for (const QStringList& row : rows)
        for (qsizetype i = 0; i < row.size() && i < widths.size(); ++i)
            widths[i] = std::max(widths[i], row[i].size());
    auto line = [&](const QStringList& cells) {
        QString out;
        for (qsizetype i = 0; i < cells.size(); ++i) {
            // The last cell is not padded, so one long note does not stretch the lines of the
            // other rows.
            if (i + 1 < cells.size())
                out += cells[i].leftJustified(widths[i]) + QLatin1String("  ");
            else
                out += cells[i];
        }
        // Trailing blanks of empty last columns help no one.
        while (out.endsWith(QLatin1Char(' ')))
            out.chop(1);
        return out + QLatin1Char('\n');
    };
    QString text = line(header);
    for (const QStringList& row : rows)
        text += line(row);
    return text;
}

// Columns of each listing, by key, in the order a person wants to read them. Records show these only
// (--json has the rest); in the other listings keys the host adds beyond these follow in its own order.
const std::map<QString, QStringList>& preferredColumns()
{
    // The key is the kind passed to tableOfObjects, which for most listings is the verb itself; a
    // new listing verb gets a fixed column order by an entry under its name. RecordTable looks up
    // "records" with at(), which throws if that entry is gone.
    static const std::map<QString, QStringList> columns = {
        { QStringLiteral("records"),
            { QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("type"), QStringLiteral("status"),
                QStringLiteral("categories"), QStringLiteral("asset"), QStringLiteral("notes") } },
        { QStringLiteral("status-values"), { QStringLiteral("id"), QStringLiteral("name") } },
        { QStringLiteral("users"), { QStringLiteral("id"), QStringLiteral("name") } },
        { QStringLiteral("catalogs"), { QStringLiteral("front"), QStringLiteral("name"), QStringLiteral("path") } },
    };
    return columns;
}

// Builds the columns from the keys that occur in the items, then a row per item. For status-values
// with {id, name} and {id, name, color}, the columns are ID, NAME and COLOR, and the first row has
// an empty COLOR cell. A preferred column that no item carries is left out.
QString tableOfObjects(const QString& kind, const QJsonArray& items)
{
    if (items.isEmpty())
        return QStringLiteral("(none)\n");
    QStringList keys;
    const auto pref = preferredColumns().find(kind);
    QStringList seen;
    // All items are searched, not just the first, because a key may be present in some objects and
    // absent in others. QJsonObject returns its keys sorted, so columns outside the preferred list
    // follow in that order, those of earlier items first.
    for (const QJsonValue& item : items)
        for (const QString& k : item.toObject().keys())
            if (!seen.contains(k))
                seen << k;
    if (pref != preferredColumns().end())
        for (const QString& k : pref->second)
            if (seen.contains(k))
                keys << k;
    if (kind != QLatin1String("records"))
        for (const QString& k : seen)
            if (!keys.contains(k))
                keys << k;

    QStringList header;
    for (const QString& k : keys)
        header << k.toUpper();
    QList<QStringList> rows;
    for (const QJsonValue& item : items) {
        const QJsonObject o = item.toObject();
        QStringList row;
        for (const QString& k : keys)
            row << cellText(o.value(k));
        rows << row;
    }
    return alignedTable(header, rows);
}

// Appends a line per node, indented two blanks a level, and its children directly below it. A node
// without "children" yields an empty array, which ends the recursion. The call depth equals the
// depth of the tree.
void renderTree(const QJsonArray& nodes, int depth, QString& out)
{
    for (const QJsonValue& v : nodes) {
        const QJsonObject o = v.toObject();
        out += QString(depth * 2, QLatin1Char(' ')) + cellText(o.value(QLatin1String("name"))) + QLatin1Char('\n');
        renderTree(o.value(QLatin1String("children")).toArray(), depth + 1, out);
    }
}

// Name and value per line; an object inside (the catalog's settings, the cataloging options) gets a
// heading and a table of its own.
QString renderObject(const QJsonObject& o)
{
    // Plain values are collected into one table and nested objects into sections, so the table
    // comes first wherever the nested objects stood among the keys. Sections are made by a
    // recursive call, and an object inside a section gets a heading of the same form.
    QList<QStringList> rows;
    QString sections;
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (it.value().isObject())
            sections += QStringLiteral("\n[%1]\n").arg(it.key()) + renderObject(it.value().toObject());
        else
            rows << QStringList { it.key(), cellText(it.value()) };
    }
    QString text = rows.isEmpty() ? QString() : alignedTable({ QStringLiteral("NAME"), QStringLiteral("VALUE") }, rows);
    // Each section starts with a blank line to set it off from what is above. When there is no
    // table above the first one, mid(1) cuts that blank line, so the output does not begin with
    // it.
    return sections.isEmpty() ? text : (text + sections).mid(text.isEmpty() ? 1 : 0);
}

// --- verbs -----------------------------------------------------------------------------------------

// The connection is made on first use, so that a usage mistake is reported before the host is asked.
class Context
{
public:
    Context(const Invocation& invocation, FILE* output)
        : inv(invocation)
        , out(output)
    {
    }

    // Connects at the first call and returns the same object afterwards, so the calls of one verb
    // share a connection. A failure to connect comes out of this call as an exception. Call it
    // after the arguments are checked, or a typing mistake would be reported as a missing host.
    const DispatchPtr& app()
    {
        if (!m_app)
            m_app = automation::SocketConnector(inv.runtimeBase).createObject(automation::kApplicationProgId);
        return m_app;
    }

    // A reference, not a copy: the Invocation has to outlive the Context. runControlVerb meets
    // this by keeping the Context local while its caller holds the Invocation.
    const Invocation& inv;
    FILE* out;

private:
    DispatchPtr m_app;
};

using VerbFn = std::function<void(Context&, const QStringList& args)>;

// One row of the verb table. The name is matched exactly, the usage text is shown both in the full
// help and after a usage mistake, and run signals failure by throwing; a normal return counts as
// success.
struct Verb
{
    const char* name;
    const char* usage;
    VerbFn run;
};

// The JSON form gets a final newline if the host's text lacks one. The text form is laid out by
// renderListing, with the verb's name as the kind that picks the layout and the columns.
void showListing(Context& c, const Options& o, const QString& json)
{
    if (o.json())
        print(c.out, json.endsWith(QLatin1Char('\n')) ? json : json + QLatin1Char('\n'));
    else
        print(c.out, renderListing(c.inv.verb, json.toUtf8()));
}

// A listing: the member gives JSON text; --json passes it through unchanged.
VerbFn listing(const char* member, bool onApplication)
{
    // The returned function keeps the bare pointer to the member's name, so callers must pass text
    // that lives as long as the verb table, such as a string literal. onApplication decides
    // whether the member is asked of the host's application object or of the front catalog.
    return [member, onApplication](Context& c, const QStringList& args) {
        const Options o = takeOptions(args, kJsonFlag);
        requireCount(c.inv.verb, o.rest, 0, 0, "no arguments besides --json");
        const DispatchPtr target = onApplication ? c.app() : frontCatalog(c.app());
        showListing(c, o, target->call(Member::named(member)).toString());
    };
}

// Both the size asked for and the test for the end: listRecords stops at the first page that is
// shorter than this.
constexpr qint32 kRecordsPerPage = 500;

// The records table, written as its pages arrive: the header once, each column as wide as the widest
// cell so far (a later page may widen it; the rows already printed stay as they were).
class RecordTable
{
public:
    // Lays out one page and remembers the widths for the next. If names were up to 10 characters
    // wide so far and this page has one of 14, the columns after it move four places right from
    // this page on. An empty page returns no text and leaves the state alone.
    QString rows(const QJsonArray& records)
    {
        const QStringList& keys = preferredColumns().at(QStringLiteral("records"));
        QList<QStringList> rows;
        for (const QJsonValue& item : records) {
            const QJsonObject o = item.toObject();
            QStringList row;
            for (const QString& k : keys)
                row << cellText(o.value(k));
            rows << row;
        }
        if (rows.isEmpty())
            return {};
        QString out;
        // Empty widths also mean that no header has been written. The header joins the rows of the
        // first page that has records, so it is measured and padded like them and appears once.
        if (m_widths.isEmpty()) {
            QStringList header;
            for (const QString& k : keys)
                header << k.toUpper();
            for (const QString& h : header)
                m_widths << h.size();
            rows.prepend(header);
        }
        for (const QStringList& row : rows)
            for (qsizetype i = 0; i < row.size(); ++i)
                m_widths[i] = std::max(m_widths[i], row[i].size());
        for (const QStringList& row : rows) {
            QString line;
            for (qsizetype i = 0; i < row.size(); ++i)
                line += i + 1 < row.size() ? row[i].leftJustified(m_widths[i]) + QLatin1String("  ") : row[i];
            while (line.endsWith(QLatin1Char(' ')))
                line.chop(1);
            out += line + QLatin1Char('\n');
        }
        return out;
    }
    // To be called after the last page. It has something to say only if no page held a record,
    // which shows in the widths still being empty.
    QString end() const { return m_widths.isEmpty() ? QStringLiteral("(none)\n") : QString(); }

private:
    QList<qsizetype> m_widths;
};

// The current record set (what the last find left), or with --all every record, or with --selected
// the selected ones.
void listRecords(Context& c, const QStringList& args)
{
    const Options o
        = takeOptions(args, { QStringLiteral("--json"), QStringLiteral("--all"), QStringLiteral("--selected") });
    requireCount(c.inv.verb, o.rest, 0, 0, "no arguments besides --json and one of --all, --selected");
    const bool all = o.flags.contains(QLatin1String("--all"));
    const bool selected = o.flags.contains(QLatin1String("--selected"));
    // Checked before the host is contacted, so the contradiction is reported as a usage mistake
    // even when no host is running.
    if (all && selected)
        throw UsageError { QStringLiteral("--all and --selected exclude each other") };
    const QString which = all ? QStringLiteral("all")
        : selected            ? QStringLiteral("selected")
                              : QStringLiteral("current");
    // Page by page, each printed as it comes: neither the host nor this program holds a big catalog's
    // listing whole, and no answer passes the transport's limit.
    const DispatchPtr catalog = frontCatalog(c.app());
    RecordTable table;
    bool firstRecord = true;
    // The bracket is written after the front catalog has been found, so a run that fails for want
    // of a catalog puts nothing on the output.
    if (o.json())
        print(c.out, QStringLiteral("["));
    for (qint32 first = 0;; first += kRecordsPerPage) {
        const QString page = catalog
                                 ->call(Member::named("RecordsJson"),
                                     { Variant(which), Variant(first), Variant(qint32(kRecordsPerPage)) })
                                 .toString();
        const QJsonArray records = QJsonDocument::fromJson(page.toUtf8()).array();
        if (o.json()) {
            QByteArray text;
            for (const QJsonValue& r : records) {
                // The comma goes before each record except the very first. The flag lives outside
                // the page loop because the first record of the second page needs a comma too.
                if (!firstRecord)
                    text += ',';
                text += QJsonDocument(r.toObject()).toJson(QJsonDocument::Compact);
                firstRecord = false;
            }
            print(c.out, QString::fromUtf8(text));
        } else {
            print(c.out, table.rows(records));
        }
        // A short page is the last one. For 1200 records the calls start at 0, 500 and 1000 and
        // return 500, 500 and 200. When the count is an exact multiple of 500, one more call
        // returns an empty page and ends the loop.
        if (records.size() < kRecordsPerPage)
            break;
    }
    print(c.out, o.json() ? QStringLiteral("]\n") : table.end());
}

// As with the records, a page shorter than this ends the listing, so the number asked for and the
// number compared must stay the same.
constexpr qint32 kCategoriesPerPage = 2000;
// Beyond this many levels the text form stops indenting and names the level instead: a staircase of
// thousands of levels would otherwise print more blanks than names.
constexpr int kMaxIndentLevels = 32;

// The category tree, page by page as the host gives it (flat, each category with its depth), printed as
// it comes. As JSON it is the nested tree that CategoriesJson gives without arguments, each category with
// its path, written level by level: however deep the tree, neither side holds it whole.
void listCategories(Context& c, const QStringList& args)
{
    const Options o = takeOptions(args, kJsonFlag);
    requireCount(c.inv.verb, o.rest, 0, 0, "no arguments besides --json");
    const DispatchPtr catalog = frontCatalog(c.app());
    // This and the variables below it outlive the page loop, because a page can end in the middle
    // of a branch. In the JSON form pathAt has one entry for each category object still open, so
    // its size is the current nesting depth.
    QString path; // of the category last written, for --json
    std::vector<qsizetype> pathAt; // where each open level's name starts in `path`
    bool any = false;
    bool afterCategory = false; // a category was closed last: the next one needs a comma
    // QJsonDocument takes an array or an object but not a lone string. The text is therefore
    // wrapped in an array to get it quoted and escaped, and the two brackets are cut off again.
    const auto jsonText = [](const QString& text) {
        const QByteArray quoted = QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact);
        return QString::fromUtf8(quoted.mid(1, quoted.size() - 2));
    };
    if (o.json())
        print(c.out, QStringLiteral("["));
    for (qint32 first = 0;; first += kCategoriesPerPage) {
        const QString page
            = catalog->call(Member::named("CategoriesJson"), { Variant(first), Variant(qint32(kCategoriesPerPage)) })
                  .toString();
        const QJsonArray rows = QJsonDocument::fromJson(page.toUtf8()).array();
        QString text;
        for (const QJsonValue& v : rows) {
            const QJsonObject row = v.toObject();
            const int depth = row.value(QLatin1String("depth")).toInt();
            const QString name = row.value(QLatin1String("name")).toString();
            any = true;
            if (!o.json()) {
                // A category at depth 40 is indented by 64 blanks, as at depth 32, and is marked
                // "(level 41)", since depth counts from 0 and the printed level from 1.
                text += QString(2 * std::min(depth, kMaxIndentLevels), QLatin1Char(' '));
                if (depth > kMaxIndentLevels)
                    text += QStringLiteral("(level %1) ").arg(depth + 1);
                text += name + QLatin1Char('\n');
                continue;
            }
            // Close the levels the walk left, then open this category's.
            while (qsizetype(pathAt.size()) > depth) {
                // Takes the last name and the backslash before it off the path. Take A with
                // children B and C: at B the path is A\B and pathAt is {0, 2}. C has depth 1, so B
                // is closed, the path is cut to length 1, which leaves A, and then grows to A\C. A
                // top-level name starts at 0 and has no backslash to remove.
                path.truncate(pathAt.back() > 0 ? pathAt.back() - 1 : 0);
                pathAt.pop_back();
                text += QStringLiteral("]}");
                afterCategory = true;
            }
            // A comma belongs between siblings. If a category has just been closed, the next one
            // is its sibling or that of a closed ancestor; if none was closed, this is a first
            // child right after an opening bracket. The exchange also resets the flag for the next
            // row.
            if (std::exchange(afterCategory, false))
                text += QLatin1Char(',');
            // The start must be taken before the name is appended; the extra 1 skips the backslash
            // that joins it. Rows have to come parent first, each at most one level deeper than
            // the row before, or the depth and the open objects would no longer agree.
            pathAt.push_back(pathAt.empty() ? 0 : path.size() + 1);
            path = pathAt.size() == 1 ? name : path + QLatin1Char('\\') + name;
            // The object is left open inside its children array; the loop above or the end of the
            // listing closes it. The three strings go into a single arg() call, which fills them
            // in one pass, so a category called %3 is not taken for a placeholder.
            text += QStringLiteral("{\"id\":%1,\"name\":%2,\"path\":%3,\"selected\":%4,\"children\":[")
                        .arg(row.value(QLatin1String("id")).toInteger())
                        .arg(jsonText(name), jsonText(path),
                            row.value(QLatin1String("selected")).toBool() ? QStringLiteral("true")
                                                                          : QStringLiteral("false"));
        }
        print(c.out, text);
        if (rows.size() < kCategoriesPerPage)
            break;
    }
    if (o.json()) {
        QString end;
        // The last category and its ancestors are still open when the rows run out, and no later
        // row closes them.
        for (std::size_t i = 0; i < pathAt.size(); ++i)
            end += QStringLiteral("]}");
        print(c.out, end + QStringLiteral("]\n"));
    } else if (!any) {
        print(c.out, QStringLiteral("(none)\n"));
    }
}

// Makes a verb that passes a fixed number of plain arguments to a method of the front catalog,
// each as text, and prints nothing on success. Here args is the exact count and usage is the
// phrase that requireCount puts in its message. Both pointers are kept, so they must be literals
// or live as long.
VerbFn catalogMethod(const char* member, qsizetype args, const char* usage)
{
    return [member, args, usage](Context& c, const QStringList& a) {
        const Options o = takeOptions(a);
        requireCount(c.inv.verb, o.rest, args, args, usage);
        VariantList vs;
        for (const QString& s : o.rest)
            vs << Variant(s);
        frontCatalog(c.app())->call(Member::named(member), vs);
    };
}

// Gives an empty string when there is no object or its name cannot be read. The error is dropped
// because the name is asked for after the verb has done its work, and a missing name must not turn
// that into a failure.
QString objectName(const DispatchPtr& object)
{
    if (!object)
        return {};
    try {
        return object->get(Member::named("Name")).toString();
    } catch (const Error&) {
        return {};
    }
}

void catalogFiles(Context& c, const QStringList& args)
{
    const Options o = takeOptions(args, kJsonFlag);
    requireCount(c.inv.verb, o.rest, 1, std::numeric_limits<qsizetype>::max(), "one or more paths");
    // Every path is put into Windows text before the first one is catalogued, so a path outside the
    // drive map fails the whole command before it changes anything.
    QStringList windowsPaths;
    // Paths already in Windows form go through unchanged. The others are made absolute first,
    // since the host does not know the working folder of this process.
    for (const QString& path : o.rest)
        windowsPaths << (isWindowsPath(path) ? path : windowsPathOfNative(absoluteNative(path)));
    const DispatchPtr catalog = frontCatalog(c.app());
    QJsonArray reports;
    for (const QString& windowsPath : windowsPaths) {
        const QString json = catalog->call(Member::named("CatalogAssetJson"), { Variant(windowsPath) }).toString();
        QJsonObject report = QJsonDocument::fromJson(json.toUtf8()).object();
        // The JSON form is one array of reports, each with the path it belongs to, and is printed
        // after the last path. The text form prints each path's line, with its problems indented
        // below, before the next path is started.
        if (o.json()) {
            report.insert(QStringLiteral("path"), windowsPath);
            reports.append(report);
            continue;
        }
        QString line = QStringLiteral("%1: added %2, updated %3, skipped %4, excluded %5\n")
                           .arg(windowsPath)
                           .arg(report.value(QLatin1String("added")).toInt())
                           .arg(report.value(QLatin1String("updated")).toInt())
                           .arg(report.value(QLatin1String("skipped")).toInt())
                           .arg(report.value(QLatin1String("excluded")).toInt());
        for (const QJsonValue& problem : report.value(QLatin1String("problems")).toArray())
            line += QStringLiteral("  %1\n").arg(problem.toString());
        print(c.out, line);
    }
    if (o.json())
        print(c.out, QString::fromUtf8(QJsonDocument(reports).toJson(QJsonDocument::Compact)) + QLatin1Char('\n'));
}

void selectRecords(Context& c, const QStringList& args)
{
    const Options o = takeOptions(args);
    requireCount(c.inv.verb, o.rest, 1, std::numeric_limits<qsizetype>::max(), "record ids, or all, or none");
    // The words all and none count only when they stand alone. "select-records all 5" falls
    // through to the number check and is refused because all is not an id.
    if (o.rest == QStringList { QStringLiteral("all") }) {
        frontCatalog(c.app())->call(Member::named("SelectAllRecords"));
        return;
    }
    if (o.rest == QStringList { QStringLiteral("none") }) {
        frontCatalog(c.app())->call(Member::named("SelectNoRecords"));
        return;
    }
    QStringList ids;
    // Ids may be separate arguments, comma lists or both: "3,5 9" is sent as "3,5,9", and empty
    // pieces, as in "3,,5", are skipped. All of them are checked before the host is asked, so one
    // bad id leaves the selection as it was.
    for (const QString& arg : o.rest)
        for (const QString& piece : arg.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            bool ok = false;
            piece.trimmed().toLongLong(&ok);
            if (!ok)
                throw UsageError { QStringLiteral("%1 is not a record id").arg(piece) };
            ids << piece.trimmed();
        }
    frontCatalog(c.app())->call(Member::named("SelectRecordsByID"), { Variant(ids.join(QLatin1Char(','))) });
}

void selectCategories(Context& c, const QStringList& args)
{
    const Options o = takeOptions(args);
    requireCount(c.inv.verb, o.rest, 1, std::numeric_limits<qsizetype>::max(), "category paths, or none");
    const DispatchPtr catalog = frontCatalog(c.app());
    // None is a keyword only as the sole argument; beside other arguments it is sent as a category
    // path.
    if (o.rest == QStringList { QStringLiteral("none") }) {
        catalog->call(Member::named("SelectNoCategories"));
        return;
    }
    // The paths travel as one string with a vertical bar between them, while the backslash
    // separates the segments inside a path.
    catalog->call(Member::named("SelectCategoriesByPath"), { Variant(o.rest.join(QLatin1Char('|'))) });
}

void findRecords(Context& c, const QStringList& args)
{
    const Options o = takeOptions(args);
    requireCount(c.inv.verb, o.rest, 1, std::numeric_limits<qsizetype>::max(),
        "one or more query lines \"Field|operator|value\"");
    QString query;
    QString error;
    // The query is put together and checked here, so a malformed line becomes a usage mistake
    // without a call to the host.
    if (!buildFindQuery(o.rest, query, error))
        throw UsageError { error };
    const Variant found = frontCatalog(c.app())->call(Member::id(45, QStringLiteral("Find")), { Variant(query) });
    // An empty answer is printed as 0, so the output has the same form whether or not the host
    // returned a value.
    print(c.out, QStringLiteral("found %1\n").arg(found.isEmpty() ? QStringLiteral("0") : found.toString()));
}

void addUser(Context& c, const QStringList& args)
{
    const Options o = takeOptions(args);
    requireCount(c.inv.verb, o.rest, 1, 1, "one user name");
    // Users are added through the catalog's Users collection, so this verb takes two steps and
    // cannot be made with catalogMethod, which calls the catalog itself.
    const DispatchPtr users = frontCatalog(c.app())->get(Member::id(33, QStringLiteral("Users"))).toObject();
    if (!users)
        throw Error(automation::err::ObjectRequired, QStringLiteral("The front catalog gave no Users collection"));
    users->call(Member::named("Add"), { Variant(o.rest.first()) });
}

// The argument as it was given, its bytes escaped where they are not valid text: the line reaches us decoded, and
// what could not be decoded became U+FFFD, so the bytes are looked up in the process's own command line.
QString argumentAsGiven(const QString& decoded)
{
    // On Linux this file holds the arguments as raw bytes, separated by zero bytes. Each is
    // decoded the way the program's own arguments were and compared with the text in hand; the
    // first match supplies the bytes. If the file cannot be read or nothing matches, the decoded
    // text is returned, which is enough for a message.
    QFile cmdline(QStringLiteral("/proc/self/cmdline"));
    if (cmdline.open(QIODevice::ReadOnly)) {
        for (const QByteArray& raw : cmdline.readAll().split('\0'))
            if (QString::fromLocal8Bit(raw) == decoded)
                return platform::escapedNativeName(raw);
    }
    return decoded;
}

// A catalog file is named by its path text; a name whose bytes are not valid text (UTF-8) cannot be spelled as
// text, so no catalog can be made under it (it would be made under another name, with U+FFFD in it) or opened.
void requireRepresentableCatalogPath(const QString& path)
{
    if (!path.contains(QChar::ReplacementCharacter))
        return;
    // Thrown as an Error and not as a UsageError, so the person sees the explanation with its
    // number and kExitFailed rather than the verb's usage line. It is raised before the
    // application object is requested.
    throw Error(automation::err::InvalidProcedureCall,
        QStringLiteral("Invalid procedure call or argument: the catalog file name %1 is not valid text (UTF-8), so no "
                       "catalog can be made or opened under it; choose a name of valid text")
            .arg(argumentAsGiven(path)));
}

// Serves create, open, close and front. With pathOnly the argument is made an absolute path even
// if no such file exists, as create needs; without it a catalog name is accepted too. If the host
// returns an object with a readable name, that name is printed; otherwise the verb succeeds
// silently.
void applicationCatalogVerb(Context& c, const QStringList& args, const char* member, bool pathOnly)
{
    const Options o = takeOptions(args);
    requireCount(c.inv.verb, o.rest, 1, 1, pathOnly ? "one catalog file" : "one catalog name or file");
    requireRepresentableCatalogPath(o.rest.first());
    const QString target = pathOnly ? absoluteNative(o.rest.first()) : nameOrPath(o.rest.first());
    const Variant result = c.app()->call(Member::named(member), { Variant(target) });
    if (result.isObject()) {
        const QString name = objectName(result.toObject());
        if (!name.isEmpty())
            print(c.out, QStringLiteral("%1\n").arg(name));
    }
}

// The front catalog's runs of changes, newest first.
void history(Context& c, const QStringList& args)
{
    const Options o = takeOptions(args, kJsonFlag);
    requireCount(c.inv.verb, o.rest, 0, 0, "no arguments besides --json");
    const QString text = frontCatalog(c.app())->call(Member::named("HistoryJson")).toString();
    if (o.json()) {
        print(c.out, text + QLatin1Char('\n'));
        return;
    }
    const QJsonArray runs = QJsonDocument::fromJson(text.toUtf8()).array();
    // The header is the first row, so it takes part in the width calculation and is printed by the
    // same loop. Each row added below must have as many cells as this one, because the widths are
    // sized from it.
    QList<QStringList> rows { { QStringLiteral("run"), QStringLiteral("started"), QStringLiteral("program"),
        QStringLiteral("changes"), QStringLiteral("what"), QStringLiteral("state") } };
    for (const QJsonValue& v : runs) {
        const QJsonObject r = v.toObject();
        QString program = r.value(QLatin1String("program")).toString();
        const QString label = r.value(QLatin1String("label")).toString();
        // The program and its label share a column, as do the state and its reason: program
        // "import" with label "May" shows as "import (May)".
        if (!label.isEmpty())
            program += QStringLiteral(" (%1)").arg(label);
        QString state = r.value(QLatin1String("state")).toString();
        if (r.contains(QLatin1String("reason")))
            state += QStringLiteral(": ") + r.value(QLatin1String("reason")).toString();
        rows << QStringList { cellText(r.value(QLatin1String("id"))), r.value(QLatin1String("started")).toString(),
            program, cellText(r.value(QLatin1String("changes"))), r.value(QLatin1String("what")).toString(), state };
    }
    if (runs.isEmpty()) {
        print(c.out, QStringLiteral("(no runs)\n"));
        return;
    }
    QList<qsizetype> widths(rows.first().size(), 0);
    for (const QStringList& row : rows)
        for (qsizetype i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], row[i].size());
    QString out;
    for (const QStringList& row : rows) {
        QString line;
        for (qsizetype i = 0; i < row.size(); ++i)
            line += i + 1 < row.size() ? row[i].leftJustified(widths[i]) + QLatin1String("  ") : row[i];
        out += line + QLatin1Char('\n');
    }
    print(c.out, out);
}

// Undoes the newest run that can be undone, or the one named. Records whose files the run deleted come back only
// with --restore-records (or stay deleted with --leave-deleted); without either the undo names the files and stops.
void undo(Context& c, const QStringList& args)
{
    const Options o = takeOptions(
        args, { QStringLiteral("--json"), QStringLiteral("--restore-records"), QStringLiteral("--leave-deleted") });
    requireCount(c.inv.verb, o.rest, 0, 1, "at most one run number");
    const bool restore = o.flags.contains(QLatin1String("--restore-records"));
    const bool leave = o.flags.contains(QLatin1String("--leave-deleted"));
    if (restore && leave)
        throw UsageError { QStringLiteral("--restore-records and --leave-deleted exclude each other") };
    // Zero tells the host that no run was named and it should pick the newest one it can undo.
    // That is why a typed 0 is refused below along with negative numbers and text.
    qint32 run = 0;
    if (!o.rest.isEmpty()) {
        bool ok = false;
        run = o.rest.first().toInt(&ok);
        if (!ok || run <= 0)
            throw UsageError { QStringLiteral("%1 is not a run number").arg(o.rest.first()) };
    }
    // The third argument says what to do about records whose files are gone. Without either flag
    // it is "ask", the mode in which the host may answer needsAgreement instead of undoing.
    const QString text = frontCatalog(c.app())
                             ->call(Member::named("UndoJson"),
                                 { Variant(run),
                                     Variant(restore ? QStringLiteral("restore")
                                             : leave ? QStringLiteral("leave")
                                                     : QStringLiteral("ask")) })
                             .toString();
    const QJsonObject report = QJsonDocument::fromJson(text.toUtf8()).object();
    const bool stopped = report.value(QLatin1String("needsAgreement")).toBool();
    // With --json the host's report is printed whether or not the undo went ahead, so a script can
    // read needsAgreement from it. The refusal still has to show in the exit code, which the throw
    // at the end of the function takes care of.
    if (o.json()) {
        print(c.out, text + QLatin1Char('\n'));
    } else if (stopped) {
        QString out = QStringLiteral("Run %1 deleted files that cannot come back:\n")
                          .arg(report.value(QLatin1String("run")).toInteger());
        for (const QJsonValue& f : report.value(QLatin1String("deletedFiles")).toArray())
            out += QStringLiteral("  %1\n").arg(f.toString());
        out += QStringLiteral("Nothing was undone. Undo it with --restore-records to get their records back without "
                              "the files, or with --leave-deleted to leave those records deleted.\n");
        // The text goes out with the exception, so it lands on the error stream and nothing is
        // written to the normal output.
        throw NeedsAgreement { out };
    } else {
        // Picks the singular for exactly 1: "1 file", but "0 files" and "3 files".
        const auto count = [](qint64 n, const char* one, const char* many) {
            return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
        };
        QString out = QStringLiteral("Undid run %1 (%2) as run %3; %4 moved back\n")
                          .arg(report.value(QLatin1String("run")).toInteger())
                          .arg(count(report.value(QLatin1String("changes")).toInteger(), "change", "changes"))
                          .arg(report.value(QLatin1String("undoRun")).toInteger())
                          .arg(count(report.value(QLatin1String("movedFiles")).toInteger(), "file", "files"));
        const QJsonArray gone = report.value(QLatin1String("deletedFiles")).toArray();
        for (const QJsonValue& f : gone)
            out += QStringLiteral("  deleted by the run, not back: %1\n").arg(f.toString());
        for (const QJsonValue& v : report.value(QLatin1String("stayed")).toArray()) {
            const QJsonObject s = v.toObject();
            out += QStringLiteral("  record %1 stays at %2: %3\n")
                       .arg(s.value(QLatin1String("id")).toInteger())
                       .arg(s.value(QLatin1String("asset")).toString(), s.value(QLatin1String("reason")).toString());
        }
        print(c.out, out);
    }
    // Reached with stopped set only in the JSON form, since the text form has thrown already. The
    // message is empty because the printed report says everything.
    if (stopped)
        throw NeedsAgreement {};
}

// The one list of verbs that talk to the host: findVerb, isControlVerb and the help text all read
// it, so a new row is enough to add a verb. The order of the rows is the order in the help. The
// table is built at the first call and stays for the life of the program.
const QList<Verb>& verbs()
{
    static const QList<Verb> table = {
        { "create", "create FILE",
            [](Context& c, const QStringList& a) { applicationCatalogVerb(c, a, "CreateCatalog", true); } },
        { "open", "open FILE",
            [](Context& c, const QStringList& a) { applicationCatalogVerb(c, a, "OpenCatalog", true); } },
        { "close", "close NAME|FILE",
            [](Context& c, const QStringList& a) { applicationCatalogVerb(c, a, "CloseCatalog", false); } },
        { "front", "front NAME|FILE",
            [](Context& c, const QStringList& a) { applicationCatalogVerb(c, a, "BringToFront", false); } },
        { "catalogs", "catalogs [--json]", listing("CatalogsJson", true) },
        { "catalog", "catalog [--json] PATH...        (Windows paths, or native ones the drive map turns into them)",
            catalogFiles },
        { "select-records", "select-records ID...|all|none", selectRecords },
        { "select-categories", "select-categories PATH...|none  (segments separated by \\)", selectCategories },
        { "selection", "selection [--json]", listing("SelectionJson", false) },
        { "records", "records [--json] [--all|--selected]", listRecords },
        { "categories", "categories [--json]", listCategories },
        { "status-values", "status-values [--json]", listing("StatusValuesJson", false) },
        { "add-status", "add-status NAME", catalogMethod("AddStatusValue", 1, "one status name") },
        { "users", "users [--json]", listing("UsersJson", false) },
        { "add-user", "add-user NAME", addUser },
        { "settings", "settings [--json]", listing("SettingsJson", false) },
        { "set", "set NAME VALUE", catalogMethod("SetSetting", 2, "a setting name and a value") },
        { "find", "find LINE...                    (\"Field|operator|value\" or \"or|Field|operator|value\")",
            findRecords },
        { "history", "history [--json]                (the front catalog's runs of changes, newest first)", history },
        { "undo", "undo [--json] [--restore-records|--leave-deleted] [RUN]  (the newest undoable run by default)",
            undo },
        { "quit", "quit",
            [](Context& c, const QStringList& a) {
                requireCount(c.inv.verb, takeOptions(a).rest, 0, 0, "no arguments");
                try {
                    c.app()->call(Member::named("Quit"));
                } catch (const Error& e) {
                    // A host that goes before its answer arrives has done what was asked.
                    if (e.number() != automation::err::ServerWentAway)
                        throw;
                }
            } },
    };
    return table;
}

// An exact, case-sensitive match. The pointer leads into the static table, so it stays valid; an
// unknown name gives null.
const Verb* findVerb(const QString& name)
{
    for (const Verb& v : verbs())
        if (name == QLatin1String(v.name))
            return &v;
    return nullptr;
}

} // namespace

// Reads the options in front of the verb and leaves all that follows the verb to the verb itself.
// The list must start after the program's name. "--runtime-dir /tmp/r records --json" gives
// runtimeBase /tmp/r, verb records and args {--json}. On false, error is set and out may be partly
// filled.
bool parseInvocation(const QStringList& argv, Invocation& out, QString& error)
{
    qsizetype i = 0;
    while (i < argv.size() && argv[i].startsWith(QLatin1String("--"))) {
        const QString& a = argv[i];
        if (a == QLatin1String("--runtime-dir")) {
            if (i + 1 >= argv.size()) {
                error = QStringLiteral("--runtime-dir needs a folder");
                return false;
            }
            out.runtimeBase = argv[i + 1];
            i += 2;
        } else if (a.startsWith(QLatin1String("--runtime-dir="))) {
            // sizeof counts the literal's closing zero, so one is taken off to get the prefix
            // length of 14; what follows the equals sign is the folder.
            out.runtimeBase = a.mid(int(sizeof("--runtime-dir=")) - 1);
            ++i;
        } else if (a == QLatin1String("--help")) {
            out.verb = QStringLiteral("help");
            return true;
        } else if (a == QLatin1String("--state-dir") || a.startsWith(QLatin1String("--state-dir="))) {
            // The window's own option with no verb before it: the window, as without any verb.
            out.verb = QStringLiteral("window");
            // The slice starts at the option itself, not after it, because the window has to read
            // --state-dir and its value from its own arguments.
            out.args = argv.mid(i);
            return true;
        } else {
            error = QStringLiteral("unknown option %1").arg(a);
            return false;
        }
    }
    // Started without a verb, as from a desktop menu, the host opens its window.
    if (i >= argv.size()) {
        out.verb = QStringLiteral("window");
        return true;
    }
    out.verb = argv[i];
    out.args = argv.mid(i + 1);
    return true;
}

// True for the rows of verbs(). The verbs window, serve, make-demo and help are not among them, so
// a caller has to handle those separately.
bool isControlVerb(const QString& verb)
{
    return findVerb(verb) != nullptr;
}

// Runs one verb and maps the outcome to an exit code: a normal return is kExitOk, an unknown verb
// or a UsageError is kExitUsage, a refused undo or an automation Error is kExitFailed. Results go
// to out and messages to err, so redirected output holds no error text. Other exception types pass
// through to the caller.
int runControlVerb(const Invocation& inv, FILE* out, FILE* err)
{
    const Verb* verb = findVerb(inv.verb);
    if (!verb) {
        print(err, QStringLiteral("velmora: unknown verb %1\n%2").arg(inv.verb, usageText()));
        return kExitUsage;
    }
    Context c(inv, out);
    try {
        verb->run(c, inv.args);
        return kExitOk;
    } catch (const UsageError& e) {
        print(err,
            QStringLiteral("velmora: %1: %2\nusage: velmora %3\n")
                .arg(inv.verb, e.message, QString::fromLatin1(verb->usage)));
        return kExitUsage;
    } catch (const NeedsAgreement& e) {
        if (!e.message.isEmpty())
            print(err, QStringLiteral("velmora: %1: %2").arg(inv.verb, e.message));
        return kExitFailed;
    } catch (const Error& e) {
        print(err, QStringLiteral("velmora: %1: %2 (error %3)\n").arg(inv.verb, e.description()).arg(e.number()));
        return kExitFailed;
    }
}

// Joins the lines into the text that Find takes: a tab before each field, and a carriage return
// with the connector between lines. "Name|contains|cat" and "or|Status|is|New" become TAB Name TAB
// contains TAB cat CR or TAB Status TAB is TAB New. On false, error says which line was wrong and
// query may hold the lines before it. No lines give an empty query and true.
bool buildFindQuery(const QStringList& lines, QString& query, QString& error)
{
    query.clear();
    for (const QString& line : lines) {
        QStringList fields = line.split(QLatin1Char('|'));
        // A line of three parts gets the missing connector: none for the first line, "and" for
        // later ones. Since an accepted line adds at least its tabs, an empty query reliably means
        // that this is the first line.
        if (fields.size() == 3)
            fields.prepend(query.isEmpty() ? QString() : QStringLiteral("and"));
        if (fields.size() != 4) {
            error
                = QStringLiteral("the query line \"%1\" is not Field|operator|value or connector|Field|operator|value")
                      .arg(line);
            return false;
        }
        if (query.isEmpty()) {
            // A first line of four parts passes if the part before its first bar is empty, as in
            // "|Name|is|x", because there is nothing before it to connect to.
            if (!fields[0].isEmpty()) {
                error = QStringLiteral("the first query line \"%1\" cannot have a connector").arg(line);
                return false;
            }
        } else {
            if (fields[0] != QLatin1String("and") && fields[0] != QLatin1String("or")) {
                error = QStringLiteral("the connector of \"%1\" must be and or or").arg(line);
                return false;
            }
            query += QLatin1Char('\r') + fields[0];
        }
        query += QLatin1Char('\t') + fields[1] + QLatin1Char('\t') + fields[2] + QLatin1Char('\t') + fields[3];
    }
    return true;
}

// Chooses the layout from the kind and the shape of the JSON: categories as an indented tree,
// selection as two headed parts, any other array as a table, any other object as names and values.
// Text that is not valid JSON is returned as it came, with a newline, so the person still sees the
// host's answer.
QString renderListing(const QString& kind, const QByteArray& json)
{
    QJsonParseError perr;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &perr);
    if (perr.error != QJsonParseError::NoError)
        return QString::fromUtf8(json) + QLatin1Char('\n');
    if (kind == QLatin1String("categories")) {
        QString out;
        // The tree may be the whole document or sit under a "categories" key; if it is neither,
        // the array is empty and the result is "(none)".
        renderTree(doc.isArray() ? doc.array() : doc.object().value(QLatin1String("categories")).toArray(), 0, out);
        if (out.isEmpty())
            out = QStringLiteral("(none)\n");
        return out;
    }
    if (kind == QLatin1String("selection")) {
        const QJsonObject o = doc.object();
        // The records part uses the same columns as the records verb, less those that none of the
        // selected records carries.
        QString out = QStringLiteral("records:\n")
            + tableOfObjects(QStringLiteral("records"), o.value(QLatin1String("records")).toArray());
        out += QStringLiteral("categories:\n");
        const QJsonArray categories = o.value(QLatin1String("categories")).toArray();
        if (categories.isEmpty())
            out += QStringLiteral("(none)\n");
        for (const QJsonValue& v : categories)
            out += QStringLiteral("  %1\n").arg(cellText(v.toObject().value(QLatin1String("path"))));
        return out;
    }
    if (doc.isArray())
        return tableOfObjects(kind, doc.array());
    return renderObject(doc.object());
}

// The lines for the verbs come from the table, so they cannot drift from what is accepted. The
// window, serve and make-demo lines are added by hand because those verbs have no row there.
QString usageText()
{
    QString text = QStringLiteral("usage: velmora [--runtime-dir DIR] [VERB [ARGS]]\n\n"
                                  "Without a verb velmora opens the catalog window on the catalogs it had open.\n\n")
        + QStringLiteral("  %1\n  %2\n").arg(serveUsage(QStringLiteral("window")), serveUsage(QStringLiteral("serve")))
        + QStringLiteral("  make-demo DIR\n");
    for (const Verb& v : verbs())
        text += QStringLiteral("  %1\n").arg(QString::fromLatin1(v.usage));
    return text;
}

} // namespace velmora::host::cli
