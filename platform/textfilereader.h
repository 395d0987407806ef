#pragma once

#include <QByteArrayView>
#include <QString>

#include <memory>
#include <optional>

class QFile;

namespace velmora::platform {

// Windows-1252, the system code page of the machines the tools were written for. The five unassigned bytes
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) become the control characters of the same number, as the system's own
// conversion does.
QString decodeWindows1252(QByteArrayView bytes);

// Sequential reading of an 8-bit text file, one line at a time, as a line-input statement reads it.
class TextFileReader
{
public:
    enum class LineEnds {
        CarriageReturn, // a line ends at CR or CR LF; a lone LF stays inside the line
        Any, // CR LF, CR or a lone LF each end a line
    };
    enum class CodePage {
        Windows1252, // every byte is one character of Windows-1252
        // The locale's code page, which is UTF-8 on the machines the tools run on now: the whole file is decoded as
        // UTF-8 (an initial byte order mark dropped) when all of its bytes are valid UTF-8, else as Windows-1252,
        // so that a file written on an older system still reads as it was meant.
        System,
    };

    // Opens the file at nativePath; windowsPath is the text the caller knows the file by, for error descriptions.
    // Fails with 53 when the file is missing, 70 when it may not be read, 75 when it cannot be opened otherwise or is
    // not a regular file (a folder, a named pipe, a socket, a device): those are refused without being read, and a
    // pipe without a writer does not hold the caller.
    TextFileReader(const QString& nativePath, const QString& windowsPath, LineEnds lineEnds = LineEnds::CarriageReturn,
        CodePage codePage = CodePage::Windows1252);
    TextFileReader(TextFileReader&&) noexcept;
    TextFileReader& operator=(TextFileReader&&) noexcept;
    ~TextFileReader();

    bool atEnd() const;
    // The next line without its line end, decoded by the code page; empty when the file is used up. A last line
    // without a line end is a line as well; a file that ends with a line end has no empty line after it.
    // A read error raises 75 naming the file; lines read before it stay read. With CodePage::System the file is
    // read whole at the first line (the code page depends on all of it), so a read error comes after the lines
    // that were complete before it.
    std::optional<QString> readLine();

    void close();

private:
    void readWhole();
    [[noreturn]] void failRead() const;

    std::unique_ptr<QFile> m_file;
    QString m_windowsPath;
    LineEnds m_lineEnds;
    CodePage m_codePage;
    // CodePage::System: the file's bytes, where the next line starts, how they decode, a read error seen.
    QByteArray m_bytes;
    qsizetype m_pos = 0;
    bool m_readWhole = false;
    bool m_utf8 = false;
    QString m_readError;
};

} // namespace velmora::platform
