#pragma once

#include <QImage>

namespace velmora::platform {

// The run-time number of a clipboard that cannot be opened (no display, no GUI application).
inline constexpr int CannotOpenClipboard = 521;

// The system clipboard in its bitmap format, the one format the tools exchange with the host: the host's
// CopyThumbnail leaves a record's thumbnail there and PasteThumbnail takes a picture from there.
//
// The clipboard is the display's. The host and the tools reach each other's pictures only when they run on the
// same display; a program started without one has a clipboard of its own that nobody else sees.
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
};

} // namespace velmora::platform
