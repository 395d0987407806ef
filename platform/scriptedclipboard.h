#pragma once

#include "clipboard.h"

namespace velmora::platform {

// A clipboard in memory, for tests that need one the host does not share, or one that fails: it holds one
// picture (or another program's contents), counts what was done to it, and while unavailable raises 521 on every
// call, as a clipboard that another program keeps open does. takeOver() plays another program that copies.
class ScriptedClipboard : public Clipboard
{
public:
    QImage bitmap() const override;
    void setBitmap(const QImage& picture) override;
    void clear() override;
    bool ownsContents() const override;
    quint64 holder() const override;
    ClipboardContents contents() const override;
    void restore(const ClipboardContents& contents) override;

    void setUnavailable(bool unavailable) { m_unavailable = unavailable; }

    // Another program copies `contents` (a picture in it as "image/png"); from now on it holds the clipboard.
    void takeOver(const ClipboardContents& contents);

    int reads() const { return m_reads; }
    int writes() const { return m_writes; } // setBitmap, clear and restore
    // The picture held, without counting a read.
    const QImage& held() const { return m_picture; }
    // What another program or a restore left there, without counting a read.
    const ClipboardContents& heldContents() const { return m_contents; }

private:
    void checkAvailable() const;

    QImage m_picture;
    ClipboardContents m_contents;
    quint64 m_holder = 0;
    quint64 m_nextProgram = 2; // 1 is this program
    bool m_unavailable = false;
    mutable int m_reads = 0;
    int m_writes = 0;
};

} // namespace velmora::platform
