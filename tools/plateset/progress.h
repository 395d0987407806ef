#pragma once

#include <QLabel>
#include <QString>
#include <QWidget>

namespace plateset {

// The window that names the file being handled while a plate-set tool runs without a window of its own. Built
// hidden (that is its load) and centred; it has a title bar but no control box, so the person cannot close it
// halfway through a run. It is destroyed (unloaded) with the run that built it, however that run ends.
class Progress : public QWidget
{
public:
    explicit Progress(QWidget* parent = nullptr);

    // Text centred, spanning the window; empty at load.
    QLabel* Label = nullptr;

    // Shows the window without waiting for anything; showing it again while it is visible only keeps it visible.
    void showWithoutBlocking();
    // The run does not let window messages through, so each text is painted at once.
    void setText(const QString& text);
};

} // namespace plateset
