#pragma once

#include <QString>

#include <memory>

class QTemporaryDir;

namespace velmora::platform {

// Qt's file dialog writes its sidebar, history, last folder and sizes to the user's settings when it closes, and
// nothing turns that off. The tools keep no settings, so a program's settings go to a folder of its own:
// <runtime folder>/file-dialogs/<program>-<process id>-<process start>-XXXXXX, made when a file dialog first
// opens and removed when the program ends. A program that was killed cannot remove its folder; the next program
// that starts removes every folder whose process is gone.
class DialogSettingsFolder
{
public:
    // Removes the folders of runs whose process is gone. Makes nothing.
    DialogSettingsFolder();
    ~DialogSettingsFolder();
    DialogSettingsFolder(const DialogSettingsFolder&) = delete;
    DialogSettingsFolder& operator=(const DialogSettingsFolder&) = delete;

    // Makes the folder on the first call and points the process's user settings at it. Its path; empty when no
    // folder could be made (the settings then stay where they were).
    QString use();
    QString path() const;

    // <runtime folder>/file-dialogs.
    static QString root();
    // Removes the folders under root that belong to runs whose process is gone; names of another form are left
    // alone. The folders removed.
    static QStringList removeAbandoned(const QString& root);
    // The start of a process as /proc gives it (clock ticks since boot), 0 when there is no such process: with
    // the id it tells a process from a later one that got the same id.
    static quint64 processStart(qint64 pid);

private:
    std::unique_ptr<QTemporaryDir> m_folder;
};

} // namespace velmora::platform
