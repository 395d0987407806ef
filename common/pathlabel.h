#pragma once

#include <QLabel>

namespace velmora::common {

// A read-only location field, boxed like a text field. The width it asks for is set when it is made and never
// follows its text, so a long path cannot widen the window or make it jump. A path too long for the field is shown
// elided in the middle, where the drive and the file name stay in sight, with the whole path as its tooltip; text()
// always gives the whole path, as the tools read it back.
class PathLabel : public QLabel
{
    Q_OBJECT
public:
    // widthInCharacters: how many average characters the field shows before it elides.
    explicit PathLabel(QWidget* parent = nullptr, int widthInCharacters = 60);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_width;
};

} // namespace velmora::common
