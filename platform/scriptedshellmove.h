#pragma once

#include "platform/files.h"
#include "platform/shellmove.h"

#include <QList>
#include <QStringList>

#include <functional>
#include <optional>

namespace velmora::platform {

// The shell's folder move for tests: the real mover on real files, with a scripted person. Each replace question
// and each failure box takes the next queued answer of its kind; one that finds none (or an answer queued for
// another file) goes into unexpected() and gets the answer that keeps things as they are: No to a replace, Cancel
// to a failure. Answers no box took show in leftover(). tests/support/scripted.h turns both into failures.
class ScriptedShellMove : public ShellMove
{
public:
    explicit ScriptedShellMove(const Files& files);

    // With fileName, the question must be about that file. Before the answer is given, first runs: what the person
    // does while the box is up (makes a file writable, closes a program).
    ScriptedShellMove& expectReplace(ReplaceAnswer answer, const QString& fileName = {});
    ScriptedShellMove& expectFailure(
        FailureAnswer answer, const QString& fileName = {}, std::function<void()> first = {});
    // The person presses Cancel in the progress window once this many files were named in it.
    void cancelAfter(int files) { m_cancelAfter = files; }
    // See FolderMover::setDuringCopyHook.
    void setDuringCopyHook(std::function<void(const QString& nativeSource)> hook) { m_duringCopy = std::move(hook); }
    // See FolderMover::setAfterCopyHook.
    void setAfterCopyHook(std::function<void(const QString& nativeSource)> hook) { m_afterCopy = std::move(hook); }

    FolderMoveResult moveContents(
        const QString& sourceFolder, const QString& destinationFolder, QWidget* owner = nullptr) override;
    FolderMoveResult moveContentsInBatches(const QString& sourceFolder, const QString& destinationFolder,
        QWidget* owner, const MovedBatch& arrived) override;
    // What each batch told, in order (see MovedBatch): the sources of its entries.
    const QList<QStringList>& batches() const { return m_batches; }

    struct Asked
    {
        enum class Kind { Replace, Failure };
        Kind kind = Kind::Replace;
        QString fileName;
        QString text;
        QString answer;
    };
    const QList<Asked>& asked() const { return m_asked; }
    // The names the progress window showed, in order.
    const QStringList& progress() const { return m_progress; }
    // "source -> destination" of each call.
    const QStringList& calls() const { return m_calls; }
    QWidget* lastOwner() const { return m_owner; }
    const std::optional<FolderMoveResult>& lastResult() const { return m_lastResult; }

    const QStringList& unexpected() const { return m_unexpected; }
    QStringList leftover() const;

private:
    class Person;
    struct Expectation
    {
        Asked::Kind kind;
        int answer;
        QString fileName;
        std::function<void()> first;
    };
    std::optional<int> take(Asked::Kind kind, const QString& fileName, const QString& what);

    const Files& m_files;
    QList<Expectation> m_queue;
    QList<Asked> m_asked;
    QStringList m_progress;
    QStringList m_calls;
    QStringList m_unexpected;
    int m_cancelAfter = -1;
    std::function<void(const QString&)> m_duringCopy;
    std::function<void(const QString&)> m_afterCopy;
    QList<QStringList> m_batches;
    QWidget* m_owner = nullptr;
    std::optional<FolderMoveResult> m_lastResult;
};

} // namespace velmora::platform
