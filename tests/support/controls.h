#pragma once

// One check for a tool window against its table of controls: names, captions (with their access keys), the tab
// order, and the border.
//
//     velmora::testing::expectControls(window.get(), {
//         .objectName = "frmMain", .title = "Relink Moved Assets", .border = Border::FixedDialog,
//         .controls = {{"Label1", "All files from this &location :", TabStop::No},
//                      {"chkIncludeVolume", "Include &Volume"}, ...}});
//
// Tab stops follow each other in the table's order; labels, frames and read-only fields are listed with
// TabStop::No and skipped there.

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

namespace velmora::testing {

enum class TabStop { Yes, No };
enum class Border { FixedDialog, Sizable, Any };

struct ControlSpec
{
    QString name;
    QString caption;
    TabStop tabStop = TabStop::Yes;
};

struct WindowSpec
{
    QString objectName;
    QString title;
    Border border = Border::FixedDialog;
    std::vector<ControlSpec> controls;
};

// A control's caption as the person reads it: a button's or label's text, a frame's title, a field's text.
inline QString captionOf(const QWidget* control)
{
    if (const auto* button = qobject_cast<const QAbstractButton*>(control))
        return button->text();
    if (const auto* label = qobject_cast<const QLabel*>(control))
        return label->text();
    if (const auto* frame = qobject_cast<const QGroupBox*>(control))
        return frame->title();
    if (const auto* field = qobject_cast<const QLineEdit*>(control))
        return field->text();
    return {};
}

// The next widget that Tab reaches from w, skipping what takes no focus from the keyboard.
inline QWidget* nextTabStop(QWidget* w)
{
    QWidget* start = w;
    do
        w = w->nextInFocusChain();
    while (w != start && (!(w->focusPolicy() & Qt::TabFocus) || !w->isEnabled() || !w->isVisibleTo(w->window())));
    return w;
}

inline void expectControls(QWidget* window, const WindowSpec& expected)
{
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->objectName(), expected.objectName);
    EXPECT_EQ(window->windowTitle(), expected.title);
    if (expected.border == Border::FixedDialog) {
        EXPECT_FALSE(window->windowFlags() & Qt::WindowMinimizeButtonHint) << "a fixed border has no minimize box";
        EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint) << "a fixed border has no maximize box";
        EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "a fixed border cannot be resized";
    } else if (expected.border == Border::Sizable) {
        EXPECT_NE(window->minimumSize(), window->maximumSize()) << "the window should be resizable";
    }
    QWidget* previous = nullptr;
    for (const ControlSpec& c : expected.controls) {
        auto* control = window->findChild<QWidget*>(c.name);
        EXPECT_NE(control, nullptr) << "no control named " << c.name.toStdString();
        if (!control)
            continue;
        EXPECT_EQ(captionOf(control), c.caption) << c.name.toStdString();
        if (c.tabStop == TabStop::No)
            continue;
        if (previous) {
            EXPECT_EQ(nextTabStop(previous), control)
                << "Tab from " << previous->objectName().toStdString() << " should reach " << c.name.toStdString();
        }
        previous = control;
    }
}

} // namespace velmora::testing
