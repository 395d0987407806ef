#pragma once

#include "clipboard.h"

#include <QPointer>

class QMimeData;

namespace velmora::platform {

// The clipboard of the display the program runs on, through Qt. Under X11 a picture another program owns is
// fetched from that program when it is read, so reading waits for the owner to answer (Qt gives up after a few
// seconds and the read gives no picture); who holds the clipboard is asked of the X server itself, which knows it
// at once, where Qt learns it only from events that may still be on their way. Under the offscreen platform the
// clipboard lives in the process.
//
// Needs a QGuiApplication; without one every call raises 521.
class QtClipboard : public Clipboard
{
public:
    QtClipboard();

    QImage bitmap() const override;
    void setBitmap(const QImage& picture) override;
    void clear() override;

    bool ownsContents() const override;
    quint64 holder() const override;
    ClipboardContents contents() const override;
    void restore(const ClipboardContents& contents) override;

private:
    // Notes what this program just put on the clipboard, so that ownsContents() can tell it is still there.
    void noteOwnSet();

    // The X window through which this program's Qt holds the clipboard, once it has held it.
    mutable quint64 m_ownWindow = 0;
    // What this program put there last, for the in-process clipboard of platforms without X.
    QPointer<const QMimeData> m_ownData;
    bool m_ownsSomething = false;
    // The last picture set, as PNG, and which picture that was.
    QByteArray m_encoded;
    qint64 m_encodedKey = 0;
};

} // namespace velmora::platform
