#pragma once

#include "platform/dialogs.h"

#include <QMessageBox>
#include <QString>
#include <QWidget>

namespace velmora::host {

// A refusal or failure, with the warning icon, through the window's dialogs service when the dialog has one (the
// catalog window gives its own, scripted in tests), else as a Qt box of its own (a dialog made on its own).
inline void showWarning(platform::Dialogs* dialogs, QWidget* owner, const QString& title, const QString& text)
{
    if (!dialogs) {
        QMessageBox::warning(owner, title, text);
        return;
    }
    platform::MessageBox box;
    box.text = text;
    box.title = title;
    box.icon = platform::Icon::Exclamation;
    box.owner = owner;
    dialogs->messageBox(box);
}

} // namespace velmora::host
