/*
 * Classifies a file from its leading bytes and answers a four-character type, the Qt image format
 * if there is a reader for it, and whether the content was recognised. Binary picture signatures
 * are tried first, then EPS, PDF and plain text, so the broad text test sees only what the others
 * left. The file name matters only for EPS content.
 */
#include "filetype.h"

#include <QImageReader>

#include <array>

namespace velmora::host {

namespace {

// The size is passed in because the TIFF signatures contain a zero byte, where a string length
// would stop.
bool startsWith(const QByteArray& head, const char* magic, qsizetype size)
{
    return head.size() >= size && std::equal(magic, magic + size, head.constData());
}

// EPS in its text form ("%!PS-Adobe-3.0 EPSF-3.0") or with the binary header that carries a preview.
bool isEps(const QByteArray& head)
{
    if (startsWith(head, "\xC5\xD0\xD3\xC6", 4))
        return true;
    if (!head.startsWith("%!PS-Adobe"))
        return false;
    qsizetype end = 0;
    while (end < head.size() && head[end] != '\r' && head[end] != '\n')
        ++end;
    return head.left(end).contains("EPSF");
}

bool looksLikeText(const QByteArray& head)
{
    if (head.isEmpty())
        return false;
    // With a full head of 4096 bytes, 40 control characters pass (4000) and 41 do not (4100).
    int control = 0;
    for (const char c : head) {
        // Unsigned, so that bytes from 0x80 up, as in UTF-8 text, do not count as control
        // characters.
        const auto u = static_cast<unsigned char>(c);
        if (u == 0)
            return false;
        if (u < 0x20 && u != '\t' && u != '\n' && u != '\r' && u != '\f')
            ++control;
    }
    // A stray control character or two is still text; a binary file has them everywhere.
    return control * 100 <= head.size();
}

// Empty when Qt has no reader for the format; the file still keeps its type and stays supported.
QByteArray readerFormat(const char* format)
{
    static const QList<QByteArray> formats = QImageReader::supportedImageFormats();
    const QByteArray f(format);
    return formats.contains(f) ? f : QByteArray();
}

} // namespace

bool hasPlateSuffix(const QString& fileName)
{
    // At least three characters: "a.C" passes, a bare ".C" does not.
    if (fileName.size() < 3 || fileName[fileName.size() - 2] != u'.')
        return false;
    const QChar c = fileName.back().toUpper();
    return c == u'C' || c == u'M' || c == u'Y' || c == u'K';
}

FileKind detectFileKind(const QByteArray& head, const QString& fileName)
{
    struct Picture
    {
        const char* magic;
        qsizetype size;
        const char* type;
        const char* format;
    };
    static constexpr std::array<Picture, 7> pictures { {
        { "\xFF\xD8\xFF", 3, "JPEG", "jpeg" },
        { "\x89PNG\r\n\x1A\n", 8, "PNGf", "png" },
        { "GIF87a", 6, "GIFf", "gif" },
        { "GIF89a", 6, "GIFf", "gif" },
        { "BM", 2, "BMPf", "bmp" },
        { "II*\0", 4, "TIFF", "tiff" },
        { "MM\0*", 4, "TIFF", "tiff" },
    } };
    for (const Picture& p : pictures) {
        if (startsWith(head, p.magic, p.size))
            return { QString::fromLatin1(p.type), readerFormat(p.format), true };
    }
    if (isEps(head))
        return { hasPlateSuffix(fileName) ? kPlateFileType : QStringLiteral("EPSF"), {}, true };
    if (head.startsWith("%PDF-"))
        return { QStringLiteral("PDF "), {}, true };
    if (looksLikeText(head))
        return { QStringLiteral("TEXT"), {}, true };
    return { kUnknownFileType, {}, false };
}

} // namespace velmora::host
