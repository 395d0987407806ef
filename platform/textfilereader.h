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

    // Opens the file at nativePath; windowsPath is the text the caller knows the file by, for error descriptions.
    // Fails with 53 when the file is missing, 70 when it may not be read, 75 when it cannot be opened otherwise.
    TextFileReader(const QString& nativePath, const QString& windowsPath, LineEnds lineEnds = LineEnds::CarriageReturn);
    TextFileReader(TextFileReader&&) noexcept;
    TextFileReader& operator=(TextFileReader&&) noexcept;
    ~TextFileReader();

    bool atEnd() const;
    // The next line without its line end, decoded from Windows-1252; empty when the file is used up. A last line
    // without a line end is a line as well; a file that ends with a line end has no empty line after it.
    // A read error raises 75 naming the file; lines read before it stay read.
    std::optional<QString> readLine();

    void close();

private:
    std::unique_ptr<QFile> m_file;
    QString m_windowsPath;
    LineEnds m_lineEnds;
};

} // namespace velmora::platform
