#pragma once

// What every tool window does the same way.

#include <QAbstractButton>
#include <QString>
#include <QWidget>

#include <concepts>

namespace velmora::common {

// A fixed dialog border: title bar and close box, no minimize or maximize box, and a size that follows the
// window's layout and nothing else (call it after the layout is set).
void setFixedDialogBorder(QWidget* window);

// Puts the window in the middle of the available area of its screen (the primary one before it is shown).
void centreOnScreen(QWidget* window);

// Names a control as the tools' names go (objectName), so tests and people can find it; returns the control.
template <class W> W* named(W* widget, const QString& name)
{
    widget->setObjectName(name);
    return widget;
}

// A check box counts as ticked only when its value is 1 (checked); a grey, partly checked box does not.
bool ticked(const QAbstractButton* box);

// A window whose load sequence may close it has `bool load()`: it shows itself, runs its load, and gives false
// when it closed during load (its message has been shown). Any other window is simply shown.
template <class Window>
concept LoadingWindow = requires(Window& window)
{
    {
        window.load()
        } -> std::convertible_to<bool>;
};

template <class Window> bool loadWindow(Window& window)
{
    if constexpr (LoadingWindow<Window>) {
        return window.load();
    } else {
        window.show();
        return true;
    }
}

} // namespace velmora::common
