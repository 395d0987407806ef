#pragma once

#include <QtGlobal>

namespace velmora::platform {

// For the span of a question to the person: the pointer is the arrow even when the tool has set the hourglass,
// since the tool now waits for the person, not the other way round. Without an hourglass nothing changes.
class ArrowWhileAsking
{
public:
    ArrowWhileAsking();
    ~ArrowWhileAsking();
    Q_DISABLE_COPY_MOVE(ArrowWhileAsking)

private:
    bool m_lifted;
};

} // namespace velmora::platform
