#include "textfilereader.h"

#include "automation/error.h"
#include "platform/files.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::platform {

using automation::Error;
namespace err = automation::err;

namespace {

// 0x80 to 0x9F; every other byte is the code point of the same number.
// clang-format off
constexpr std::array<char16_t, 32> HighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};
// clang-format on

QChar decodeByte(unsigned char b)
{
    // The table starts at 0x80, so 0x80 takes entry 0 and 0x9F takes entry 31, the last one.
    if (b >= 0x80 && b <= 0x9F)
        return QChar(HighControls[b - 0x80]);
    return QChar(static_cast<char16_t>(b));
}

} // namespace

QString decodeWindows1252(QByteArrayView bytes)
{
    QString out;
    // Each byte gives exactly one UTF-16 unit, so the byte count is the final length.
    out.reserve(bytes.size());
    for (const char c : bytes)
        out.append(decodeByte(static_cast<unsigned char>(c)));
    return out;
}

TextFileReader::TextFileReader(
    const QString& nativePath, const QString& windowsPath, LineEnds lineEnds, CodePage codePage)
    : m_file(std::make_unique<QFile>(nativePath))
    , m_windowsPath(windowsPath)
    , m_lineEnds(lineEnds)
    , m_codePage(codePage)
{
    // Ask the system first: QFile's error codes do not tell a missing file from a forbidden one. Without blocking,
    // so that a named pipe with no writer is refused at once instead of holding the reader for ever.
    const QByteArray encoded = QFile::encodeName(nativePath);
    auto refuseUnlessRegular = [&](const struct stat& st, int fd) {
        if (S_ISREG(st.st_mode))
            return;
        if (fd >= 0)
            ::close(fd);
        throw Error(err::PathFileAccessError,
            QStringLiteral("Path/File access error: %1 is %2, not a text file")
                .arg(windowsPath, specialKindOf(st.st_mode)));
    };
    // A socket cannot be opened at all, and says so only as "no such device": the type is looked at first.
    struct stat st
    {
    };
    if (::stat(encoded.constData(), &st) == 0)
        refuseUnlessRegular(st, -1);
    const int fd = ::open(encoded.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int e = errno;
        if (e == ENOENT || e == ENOTDIR)
            throw Error(err::FileNotFound, QStringLiteral("File not found: %1").arg(windowsPath));
        if (e == EACCES || e == EPERM)
            throw Error(
                err::PermissionDenied, QStringLiteral("Permission denied: %1 may not be read").arg(windowsPath));
        throw Error(err::PathFileAccessError,
            QStringLiteral("Path/File access error: %1 cannot be opened (%2)")
                .arg(windowsPath, QString::fromLocal8Bit(::strerror(e))));
    }
    // Only a regular file is text: a pipe, a socket or a device (/dev/zero reads without end) is refused. Once
    // more on what was opened, in case the path changed hands in between.
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        raiseFileError(e, windowsPath, QStringLiteral("cannot read"));
    }
    refuseUnlessRegular(st, fd);
    // Reads block as usual from here on: a regular file never waits.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!m_file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw Error(err::PathFileAccessError,
            QStringLiteral("Path/File access error: %1 cannot be opened (%2)").arg(windowsPath, m_file->errorString()));
    }
}

// Defaulted here and not in the header, because deleting through unique_ptr needs the complete
// QFile, which the header only declares.
TextFileReader::TextFileReader(TextFileReader&&) noexcept = default;
TextFileReader& TextFileReader::operator=(TextFileReader&&) noexcept = default;
TextFileReader::~TextFileReader() = default;

bool TextFileReader::atEnd() const
{
    // The QFile is closed by now, so the buffer decides. A pending read error counts as more to
    // come: a loop on atEnd() then calls readLine once more and gets the exception.
    if (m_codePage == CodePage::System && m_readWhole)
        return m_pos >= m_bytes.size() && m_readError.isEmpty();
    return !m_file || !m_file->isOpen() || m_file->atEnd();
}

void TextFileReader::failRead() const
{
    throw Error(err::PathFileAccessError,
        QStringLiteral("Path/File access error: reading %1 failed (%2)").arg(m_windowsPath, m_readError));
}

void TextFileReader::readWhole()
{
    m_readWhole = true;
    char buffer[65536];
    for (;;) {
        const qint64 n = m_file->read(buffer, sizeof buffer);
        if (n < 0) {
            // Saved before close(), which resets the error string. The bytes read so far stay in
            // m_bytes.
            m_readError = m_file->errorString();
            break;
        }
        if (n == 0)
            break;
        m_bytes.append(buffer, n);
    }
    m_file->close();
    // Checked piece by piece, so that a large file is not held twice. Each piece ends before a character, never
    // inside one, so a stateless decoder sees whole sequences, and a sequence cut at the end of the file fails.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    constexpr qsizetype kPiece = 1 << 20;
    for (qsizetype at = 0; at < m_bytes.size() && !utf8.hasError();) {
        qsizetype end = std::min(at + kPiece, m_bytes.size());
        // Bytes of the form 10xxxxxx continue a character. If the cut falls on the last byte of E2
        // 82 AC, it moves back two bytes and E2 opens the next piece.
        while (end < m_bytes.size() && end > at && (static_cast<unsigned char>(m_bytes[end]) & 0xC0) == 0x80)
            --end;
        // An empty piece would leave the loop at the same place for ever.
        if (end == at) // continuation bytes only: not UTF-8 anyway
            end = std::min(at + kPiece, m_bytes.size());
        const QString piece = utf8.decode(QByteArrayView(m_bytes).sliced(at, end - at));
        Q_UNUSED(piece);
        at = end;
    }
    m_utf8 = !utf8.hasError();
    // Skipped only in valid UTF-8; in a file read as Windows-1252 the same three bytes are text.
    if (m_utf8 && m_bytes.startsWith("\xEF\xBB\xBF"))
        m_pos = 3;
}

std::optional<QString> TextFileReader::readLine()
{
    if (m_codePage == CodePage::System) {
        if (!m_readWhole && m_file && m_file->isOpen())
            readWhole();
        // The saved error is not cleared here, so further calls throw again until close().
        if (m_pos >= m_bytes.size()) {
            if (!m_readError.isEmpty())
                failRead();
            return std::nullopt;
        }
        qsizetype end = m_pos;
        // Line ends can be sought before decoding: in UTF-8 the bytes of a multi-byte character
        // are all 0x80 or above and never look like CR or LF.
        while (end < m_bytes.size() && m_bytes[end] != '\r' && !(m_bytes[end] == '\n' && m_lineEnds == LineEnds::Any))
            ++end;
        if (end == m_bytes.size() && !m_readError.isEmpty()) {
            // The line was cut by the failed read: it is not a line of the file.
            m_pos = end;
            failRead();
        }
        const QByteArrayView bytes(m_bytes.constData() + m_pos, end - m_pos);
        QString line = m_utf8 ? QString::fromUtf8(bytes) : decodeWindows1252(bytes);
        m_pos = end;
        // For "a\r\nb" the line ends at 1 and m_pos goes on to 3. After a line end that closes the
        // file, m_pos equals the size, so no empty line follows.
        if (m_pos < m_bytes.size()) {
            if (m_bytes[m_pos] == '\r' && m_pos + 1 < m_bytes.size() && m_bytes[m_pos + 1] == '\n')
                ++m_pos;
            ++m_pos;
        }
        return line;
    }
    if (atEnd())
        return std::nullopt;
    QString line;
    char c = 0;
    while (m_file->getChar(&c)) {
        if (c == '\r') {
            char next = 0;
            // Only peeked at, because after a lone CR this byte belongs to the next line.
            if (m_file->peek(&next, 1) == 1 && next == '\n')
                m_file->getChar(&next);
            return line;
        }
        if (c == '\n' && m_lineEnds == LineEnds::Any)
            return line;
        line.append(decodeByte(static_cast<unsigned char>(c)));
    }
    // getChar fails both at the end of the file and on an error. Only the first makes the
    // collected text a last line; otherwise it is dropped with the exception.
    if (!m_file->atEnd() || m_file->error() != QFileDevice::NoError)
        throw Error(err::PathFileAccessError,
            QStringLiteral("Path/File access error: reading %1 failed (%2)").arg(m_windowsPath, m_file->errorString()));
    return line;
}

void TextFileReader::close()
{
    // The pointer is null in a reader that has been moved from.
    if (m_file)
        m_file->close();
    m_bytes.clear();
    m_pos = 0;
    m_readError.clear();
}

} // namespace velmora::platform
