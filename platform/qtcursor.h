#pragma once

#include "cursor.h"

#include <QtGlobal>

namespace velmora::platform {

// The hourglass as an application override cursor. One program makes one of these and hands it to its tools;
// it keeps at most one override of its own on Qt's cursor stack, so setting busy twice and resetting once
// leaves the default pointer, and destroying it while busy puts the default back.
class QtCursor : public Cursor
{
public:
    QtCursor() = default;
    ~QtCursor() override;
    Q_DISABLE_COPY_MOVE(QtCursor)

    void setBusy(bool busy) override;
    bool isBusy() const override { return m_busy; }

private:
    bool m_busy = false;
};

} // namespace velmora::platform
