#pragma once

#include "clipboard.h"

namespace velmora::platform {

// The clipboard of the display the program runs on, through Qt. Under X11 a picture another program owns is
// fetched from that program when it is read, so reading waits for the owner to answer (Qt gives up after a few
// seconds and the read gives no picture). Under the offscreen platform the clipboard lives in the process.
//
// Needs a QGuiApplication; without one every call raises 521.
class QtClipboard : public Clipboard
{
public:
    QtClipboard();

    QImage bitmap() const override;
    void setBitmap(const QImage& picture) override;
    void clear() override;
};

} // namespace velmora::platform
