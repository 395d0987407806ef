/*
 * Each test writes exact bytes into a temporary folder, reads them back through a real
 * TextFileReader and compares the lines with a list written out by hand; only the Windows-1252
 * decoder is called directly. The table tests share one pattern: a row of bytes becomes a file,
 * the file a reader, and readAll drains that reader. Between them they cover line ends, the choice
 * of code page, input longer than one block, failed opens and early closing. A TempTree is
 * declared before the readers that use its files, so they are destroyed before the folder is
 * removed.
 */
#include "platform/textfilereader.h"

#include "automation/error.h"
#include "temptree.h"

#include <gtest/gtest.h>

#include <array>

using velmora::automation::Error;
using velmora::platform::decodeWindows1252;
using velmora::platform::TextFileReader;
using velmora::testing::TempTree;
namespace err = velmora::automation::err;

namespace {

QStringList readAll(TextFileReader& reader)
{
    QStringList lines;
    // A blank line comes back as an optional holding an empty string, so the loop goes on; only an
    // empty optional ends it. A reader is used up afterwards.
    while (std::optional<QString> line = reader.readLine())
        lines.append(*line);
    EXPECT_TRUE(reader.atEnd());
    return lines;
}

// Without a length, fromUtf16 stops at the first null, so these texts cannot contain U+0000.
QStringList utf16(std::initializer_list<const char16_t*> texts)
{
    QStringList out;
    for (const char16_t* t : texts)
        out.append(QString::fromUtf16(t));
    return out;
}

TEST(Windows1252, DecodesTheHighHalfAsTheSystemDoes)
{
    EXPECT_EQ(decodeWindows1252("\x80\x8A\x9F\x99"), QString::fromUtf16(u"\u20AC\u0160\u0178\u2122"));
    // Windows-1252 assigns no character to these five bytes; they are expected to keep their value
    // as control characters.
    EXPECT_EQ(decodeWindows1252("\x81\x8D\x8F\x90\x9D"), QString::fromUtf16(u"\u0081\u008D\u008F\u0090\u009D"));
    EXPECT_EQ(decodeWindows1252("caf\xE9 \xA0\xFF"), QString::fromUtf16(u"caf\u00E9 \u00A0\u00FF"));
    // Both lengths are given because a plain literal would end at the embedded null and leave just
    // "a".
    EXPECT_EQ(decodeWindows1252(QByteArray("a\0b", 3)), QString::fromUtf16(u"a\u0000b", 3));
}

TEST(TextFileReader, ReadsLinesAsLineInputDoes)
{
    struct Case
    {
        QByteArray bytes;
        QStringList crLines; // LineEnds::CarriageReturn
        QStringList anyLines; // LineEnds::Any
    };
    // A line end closes a line and opens none: "\r\n\r\n" gives two empty lines, not three. "\n\r"
    // is no pair: with CarriageReturn the LF is text and the CR ends the line "\n", while with Any
    // each ends an empty line.
    const std::array cases = {
        Case { "A\r\n\tA1\r\n", utf16({ u"A", u"\tA1" }), utf16({ u"A", u"\tA1" }) },
        Case { "A\rB\r\nC", utf16({ u"A", u"B", u"C" }), utf16({ u"A", u"B", u"C" }) }, // last line without an end
        Case { "A\nB\r\n", utf16({ u"A\nB" }), utf16({ u"A", u"B" }) }, // a lone LF
        Case { "\r\n\r\n", utf16({ u"", u"" }), utf16({ u"", u"" }) },
        Case { "\r\r\n", utf16({ u"", u"" }), utf16({ u"", u"" }) },
        Case { "\n\r", utf16({ u"\n" }), utf16({ u"", u"" }) },
        Case { "  two spaces\t\r\n", utf16({ u"  two spaces\t" }), utf16({ u"  two spaces\t" }) },
        Case { "Caf\xE9\r\x80 5\r", utf16({ u"Caf\u00E9", u"\u20AC 5" }), utf16({ u"Caf\u00E9", u"\u20AC 5" }) },
        Case { "", {}, {} },
    };
    TempTree tree;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.toStdString());
        const QString path = tree.file(QStringLiteral("t%1.txt").arg(++n), c.bytes);
        TextFileReader cr(path, path);
        EXPECT_EQ(readAll(cr), c.crLines);
        TextFileReader any(path, path, TextFileReader::LineEnds::Any);
        EXPECT_EQ(readAll(any), c.anyLines);
        // The whole-file reading of the system code page ends lines the same way.
        TextFileReader systemCr(path, path, TextFileReader::LineEnds::CarriageReturn, TextFileReader::CodePage::System);
        // The same lists fit here because the rows are plain ASCII except the one with \xE9, which
        // is not valid UTF-8 and so falls back to Windows-1252.
        EXPECT_EQ(readAll(systemCr), c.crLines);
        TextFileReader systemAny(path, path, TextFileReader::LineEnds::Any, TextFileReader::CodePage::System);
        EXPECT_EQ(readAll(systemAny), c.anyLines);
    }
}

TEST(TextFileReader, TheSystemCodePageIsUtf8WhenTheWholeFileIsValidUtf8)
{
    struct Case
    {
        const char* what;
        QByteArray bytes;
        QStringList lines;
    };
    // The byte order mark is a literal of its own because A is a hex digit and would be read as
    // part of \xBF.
    const std::array cases = {
        Case { "UTF-8", "Caf\xC3\xA9\n\t\xE2\x82\xAC 5\n", utf16({ u"Caf\u00E9", u"\t\u20AC 5" }) },
        Case { "a byte order mark is dropped",
            "\xEF\xBB\xBF"
            "A\r\n",
            utf16({ u"A" }) },
        Case { "Windows-1252", "Caf\xE9\r\n\x80", utf16({ u"Caf\u00E9", u"\u20AC" }) },
        // One byte that is not UTF-8 decides for the whole file, also for the lines that would pass as UTF-8.
        Case { "mixed", "\xC3\xA9\r\n\xE9\r\n", utf16({ u"\u00C3\u00A9", u"\u00E9" }) },
        Case { "a cut sequence at the end", "ok\n\xC3", utf16({ u"ok", u"\u00C3" }) },
    };
    TempTree tree;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = tree.file(QStringLiteral("cp%1.txt").arg(++n), c.bytes);
        TextFileReader reader(path, path, TextFileReader::LineEnds::Any, TextFileReader::CodePage::System);
        EXPECT_EQ(readAll(reader), c.lines);
    }
}

TEST(TextFileReader, ALineEndAcrossTheReadBufferStaysOneLineEnd)
{
    TempTree tree;
    QByteArray bytes;
    QStringList expected;
    for (int i = 0; i < 5000; ++i) {
        // The changing length, such as "38x" for 38, moves the CR LF pairs to many offsets in
        // about 118 KB. A pair split between two reads and not rejoined would leave an LF at the
        // start of the next line.
        const QByteArray line = QByteArray::number(i) + QByteArray(i % 37, 'x');
        bytes += line + "\r\n";
        expected.append(QString::fromLatin1(line));
    }
    const QString path = tree.file(QStringLiteral("long.txt"), bytes);
    TextFileReader reader(path, path);
    EXPECT_EQ(readAll(reader), expected);
}

TEST(TextFileReader, OpenFailuresCarryTheirNumbers)
{
    TempTree tree;
    tree.folder(QStringLiteral("folder"));
    struct Case
    {
        QString path;
        int number;
    };
    // A missing parent folder is expected to give the same number as a missing file.
    const std::array cases = {
        Case { tree.native(QStringLiteral("missing.txt")), err::FileNotFound },
        Case { tree.native(QStringLiteral("nofolder/missing.txt")), err::FileNotFound },
        Case { tree.native(QStringLiteral("folder")), err::PathFileAccessError },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        try {
            // The second argument differs from the real path, so the check on the description
            // shows that the message uses this name.
            TextFileReader reader(c.path, QStringLiteral("T:\\as the user knows it"));
            // Reached only when the constructor does not throw; without it, such a row would pass
            // unnoticed.
            ADD_FAILURE() << "opened";
        } catch (const Error& e) {
            EXPECT_EQ(e.number(), c.number);
            EXPECT_TRUE(e.description().contains(QStringLiteral("T:\\as the user knows it")));
        }
    }
}

TEST(TextFileReader, AClosedReaderIsAtItsEnd)
{
    TempTree tree;
    const QString path = tree.file(QStringLiteral("a.txt"), "one\rtwo\r");
    TextFileReader reader(path, path);
    EXPECT_EQ(reader.readLine(), std::optional<QString>(QStringLiteral("one")));
    // "two" is still unread here, so the end reported next comes from closing, not from running
    // out of text.
    reader.close();
    EXPECT_TRUE(reader.atEnd());
    EXPECT_EQ(reader.readLine(), std::nullopt);

    // Repeated for the System code page, whose whole-file reading must not hand out "two" after
    // close either.
    TextFileReader whole(path, path, TextFileReader::LineEnds::Any, TextFileReader::CodePage::System);
    EXPECT_EQ(whole.readLine(), std::optional<QString>(QStringLiteral("one")));
    whole.close();
    EXPECT_TRUE(whole.atEnd());
    EXPECT_EQ(whole.readLine(), std::nullopt);
}

} // namespace
