#pragma once

#include "dialogs.h"
#include "dialogsettings.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <QUrl>

class QFileDialog;

namespace velmora::platform {

class DriveMap;

// The classic filter text, description and pattern pairs split by '|' ("Pictures (*.bmp;*.jpg)|*.bmp;*.jpg"), as
// Qt name filters ("Pictures (*.bmp *.jpg)"). Qt reads the patterns from the last parentheses of each entry, so
// the entry always ends with the real pattern list; "*.*" becomes "*", because Qt's "*.*" skips names without a
// dot. A description without a pattern is dropped.
QStringList qtNameFilters(const QString& filter);
// The default extension as Qt's default suffix: "*.txt", ".txt" and "txt" give "txt"; "*.*", "*" and "" none.
QString qtDefaultSuffix(const QString& defaultExt);

// The message box text as the real box shows it: one '\n' per line break, and a path that shared a line with
// prose on a line of its own, so the box never breaks a line inside a path.
QString layoutMessageText(const QString& text);

// The places every file dialog of the suite offers, in order: the mapped drives and shares (their names, as the
// tools write them, go into `names`), then the home folder.
QList<QUrl> dialogPlaces(const DriveMap& drives, QHash<QUrl, QString>* names = nullptr);

// The real dialogs: QMessageBox, QInputDialog and QFileDialog. File names cross the drive map both ways. While a
// box is up the pointer is the arrow even when the tool has set the hourglass: the tool waits for the person.
class QtDialogs : public Dialogs
{
public:
    explicit QtDialogs(const DriveMap& drives);

    using Dialogs::messageBox;
    Answer messageBox(const MessageBox& box) override;
    QString inputBox(const InputBox& box) override;
    // A choice the flags forbid (a missing folder, a read-only file) or that lies outside every mapped drive and
    // share is refused with a message, and the dialog opens again, as the system dialog stays open on a bad name.
    QString fileDialog(const FileDialog& dialog) override;

    // Sets up a Qt file dialog as fileDialog shows it: mode, options, filters, default suffix, the initial
    // folder and file name through the drive map. Qt's own non-native dialog on the offscreen and minimal
    // platforms, so that it can be driven there.
    void prepare(QFileDialog& target, const FileDialog& dialog) const;

private:
    // Checks what the person chose against the flags and the drive map; the Windows text, or empty when refused.
    QString acceptChoice(const QFileDialog& shown, const QStringList& chosen, const FileDialog& dialog);

    const DriveMap& m_drives;
    // Where Qt's file dialog keeps what it remembers, made when the first one opens.
    mutable DialogSettingsFolder m_settings;
};

} // namespace velmora::platform
