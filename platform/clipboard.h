#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

#include <utility>

namespace velmora::platform {

// The run-time number of a clipboard that cannot be opened (no display, no GUI application).
inline constexpr int CannotOpenClipboard = 521;

// What the clipboard held at one moment, in each format it was offered in (a MIME type and its bytes), so that it
// can be given back after a tool borrowed the clipboard. No formats: the clipboard was empty.
struct ClipboardContents
{
    QList<std::pair<QString, QByteArray>> formats;

    bool isEmpty() const { return formats.isEmpty(); }
    QByteArray data(const QString& format) const
    {
        for (const auto& [name, bytes] : formats)
            if (name == format)
                return bytes;
        return {};
    }
};

// The system clipboard in its bitmap format, the one format the tools exchange with the host: the host's
// CopyThumbnail leaves a record's thumbnail there and PasteThumbnail takes a picture from there.
//
// The clipboard is the display's, shared with every program on it: the person's text and pictures live there too.
// A tool that borrows it for a hand-over keeps what it held (contents()) and gives it back afterwards (restore()),
// unless the person copied something new meanwhile (holder() moved on).
//
// The host and the tools reach each other's pictures only when they run on the same display; a program started
// without one has a clipboard of its own that nobody else sees.
class Clipboard
{
public:
    virtual ~Clipboard() = default;

    // The picture on the clipboard, or a null image when it holds no bitmap (text, nothing, an empty clipboard).
    // Error 521 when the clipboard cannot be opened.
    virtual QImage bitmap() const = 0;
    // Replaces whatever the clipboard held with the picture. Error 521 when the clipboard cannot be opened.
    virtual void setBitmap(const QImage& picture) = 0;
    // Empties the clipboard. Error 521 when the clipboard cannot be opened.
    virtual void clear() = 0;

    // True while the clipboard still holds what this program last put there: nobody else took it since.
    // Error 521 when the clipboard cannot be opened.
    virtual bool ownsContents() const = 0;
    // Who holds the clipboard now: the same number for as long as one program keeps it, 0 while nobody does.
    // Error 521 when the clipboard cannot be opened.
    virtual quint64 holder() const = 0;
    // A copy of what the clipboard holds now, in every format offered. Error 521 when it cannot be opened.
    virtual ClipboardContents contents() const = 0;
    // Puts `contents` on the clipboard (empties it when they are empty); this program holds them from then on.
    // Error 521 when the clipboard cannot be opened.
    virtual void restore(const ClipboardContents& contents) = 0;
};

} // namespace velmora::platform
