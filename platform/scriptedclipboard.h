#pragma once

#include "clipboard.h"

namespace velmora::platform {

// A clipboard in memory, for tests that need one the host does not share, or one that fails: it holds one
// picture, counts what was done to it, and while unavailable raises 521 on every call, as a clipboard that
// another program keeps open does.
class ScriptedClipboard : public Clipboard
{
public:
    QImage bitmap() const override;
    void setBitmap(const QImage& picture) override;
    void clear() override;

    void setUnavailable(bool unavailable) { m_unavailable = unavailable; }

    int reads() const { return m_reads; }
    int writes() const { return m_writes; } // setBitmap and clear
    // The picture held, without counting a read.
    const QImage& held() const { return m_picture; }

private:
    void checkAvailable() const;

    QImage m_picture;
    bool m_unavailable = false;
    mutable int m_reads = 0;
    int m_writes = 0;
};

} // namespace velmora::platform
