#pragma once

namespace velmora::platform {

// The application-wide mouse pointer. Setting the hourglass twice does not stack: one reset
// always brings the default back, as the classic Screen.MousePointer does.
class Cursor
{
public:
    virtual ~Cursor() = default;
    virtual void setBusy(bool busy) = 0;
    virtual bool isBusy() const = 0;
};

} // namespace velmora::platform
