#pragma once

#include <QString>

#include <memory>

namespace velmora::platform {

// Finds the entry of a folder whose name differs from a given one only in letter case, without reading a large
// folder again for every name that is not in it. A move of thousands of files out of one folder asks for many
// names that do not exist (plate names in both forms, targets that are not there yet), and each such question
// would otherwise list the whole folder.
//
// The names of a folder are read once, on the first question about it, into an index by case-folded name, and
// kept current by the kernel's change notices (inotify) for that very folder: a name that any process on this
// machine creates, removes or renames there is in the notice queue by the time that process's call returns, so
// the queue is read before every answer. Before an answer the path must still lead to the folder that was read
// (a folder renamed away or replaced under the same path is read anew). Where notices cannot be had (no
// inotify, too many watches, no /proc) or do not tell the whole story (a network or user-space file system,
// which another machine may change), the folder is read for each question, as if there were no index.
//
// Safe to share between threads; copies of a DriveMap share one.
class FolderNames
{
public:
    FolderNames();
    ~FolderNames();
    FolderNames(const FolderNames&) = delete;
    FolderNames& operator=(const FolderNames&) = delete;

    // The entry of folder (a native path) whose name equals name regardless of letter case: the first in name
    // order when several do; empty when there is none or the folder cannot be read.
    QString findIgnoringCase(const QString& folder, const QString& name);

    // How many times a folder was read in full: for tests that check the index is kept rather than rebuilt.
    quint64 folderReads() const;

private:
    struct State;
    std::unique_ptr<State> m;
};

} // namespace velmora::platform
