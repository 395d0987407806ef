/*
 * Runs the FolderMover on the given Files, with queued answers in place of windows. Person turns
 * each question into a take() on the script's queue, logs what was asked and answered, and records
 * the file names reported as progress. Answers travel through the queue as plain ints, and the
 * entry's kind says which enum they belong to. Each run also notes the folders, the owner, the
 * batches that arrived and the result, for a test to read afterwards.
 */
#include "scriptedshellmove.h"

#include "platform/foldermover.h"

namespace velmora::platform {

namespace {

QString kindText(ScriptedShellMove::Asked::Kind kind)
{
    return kind == ScriptedShellMove::Asked::Kind::Replace ? QStringLiteral("replace question")
                                                           : QStringLiteral("failure box");
}

QString answerText(ScriptedShellMove::Asked::Kind kind, int answer)
{
    // The int must be cast back by the kind it was queued with; the same number can mean different
    // answers in the two enums.
    return kind == ScriptedShellMove::Asked::Kind::Replace ? replaceAnswerName(ReplaceAnswer(answer))
                                                           : failureAnswerName(FailureAnswer(answer));
}

} // namespace

class ScriptedShellMove::Person : public MovePerson
{
public:
    explicit Person(ScriptedShellMove& script)
        : m_script(script)
    {
    }

    ReplaceAnswer askReplace(const ReplaceQuestion& question) override
    {
        const std::optional<int> queued = m_script.take(Asked::Kind::Replace, question.fileName, question.text());
        // An unplanned question gets an answer that does not replace the file: No here, and Cancel
        // for a failure box.
        const ReplaceAnswer answer = queued ? ReplaceAnswer(*queued) : ReplaceAnswer::No;
        m_script.m_asked.append(
            { Asked::Kind::Replace, question.fileName, question.text(), replaceAnswerName(answer) });
        return answer;
    }
    FailureAnswer askFailure(const MoveFailure& failure) override
    {
        const std::optional<int> queued = m_script.take(Asked::Kind::Failure, failure.fileName, failure.text());
        const FailureAnswer answer = queued ? FailureAnswer(*queued) : FailureAnswer::Cancel;
        m_script.m_asked.append({ Asked::Kind::Failure, failure.fileName, failure.text(), failureAnswerName(answer) });
        return answer;
    }
    void started(int) override { }
    void moving(const QString& fileName, const QString&, const QString&, int) override
    {
        m_script.m_progress.append(fileName);
    }
    bool cancelRequested() override
    {
        // A negative m_cancelAfter turns this off. With 2 it becomes true once two file names have
        // been recorded; with 0 it is true from the first time it is asked.
        return m_script.m_cancelAfter >= 0 && m_script.m_progress.size() >= m_script.m_cancelAfter;
    }
    void finished() override { }

private:
    ScriptedShellMove& m_script;
};

ScriptedShellMove::ScriptedShellMove(const Files& files)
    : m_files(files)
{
}

ScriptedShellMove& ScriptedShellMove::expectReplace(ReplaceAnswer answer, const QString& fileName)
{
    m_queue.append({ Asked::Kind::Replace, int(answer), fileName, {} });
    return *this;
}

ScriptedShellMove& ScriptedShellMove::expectFailure(
    FailureAnswer answer, const QString& fileName, std::function<void()> first)
{
    m_queue.append({ Asked::Kind::Failure, int(answer), fileName, std::move(first) });
    return *this;
}

// Takes the front entry if its kind fits and its file name is empty or equal to the one asked
// about. Otherwise the entry stays queued, the mismatch is noted and the caller falls back to its
// own answer.
std::optional<int> ScriptedShellMove::take(Asked::Kind kind, const QString& fileName, const QString& what)
{
    QString flat = what;
    flat.replace(u'\n', u' ');
    if (m_queue.isEmpty()) {
        m_unexpected.append(QStringLiteral("%1 with nothing queued: %2").arg(kindText(kind), flat));
        return std::nullopt;
    }
    // A copy, because the entry is removed from the queue before its function and answer are used.
    const Expectation next = m_queue.first();
    if (next.kind != kind || (!next.fileName.isEmpty() && next.fileName != fileName)) {
        m_unexpected.append(QStringLiteral("%1 came (%2) where %3 %4 for %5 was queued")
                                .arg(kindText(kind), flat, kindText(next.kind), answerText(next.kind, next.answer),
                                    next.fileName.isEmpty() ? QStringLiteral("any file") : next.fileName));
        return std::nullopt;
    }
    m_queue.removeFirst();
    // Runs before the answer goes back, so a test can, for instance, clear the cause of a failure
    // just before the mover is told to retry.
    if (next.first)
        next.first();
    return next.answer;
}

QStringList ScriptedShellMove::leftover() const
{
    QStringList out;
    for (const Expectation& e : m_queue)
        out.append(QStringLiteral("%1 %2 for %3")
                       .arg(kindText(e.kind), answerText(e.kind, e.answer),
                           e.fileName.isEmpty() ? QStringLiteral("any file") : e.fileName));
    return out;
}

FolderMoveResult ScriptedShellMove::moveContents(
    const QString& sourceFolder, const QString& destinationFolder, QWidget* owner)
{
    return moveContentsInBatches(sourceFolder, destinationFolder, owner, {});
}

FolderMoveResult ScriptedShellMove::moveContentsInBatches(
    const QString& sourceFolder, const QString& destinationFolder, QWidget* owner, const MovedBatch& arrived)
{
    m_calls.append(sourceFolder + QStringLiteral(" -> ") + destinationFolder);
    m_owner = owner;
    // The batches cover the latest run only, while m_calls gains a line for each run.
    m_batches.clear();
    Person person(*this);
    FolderMover mover(m_files, person);
    mover.setDuringCopyHook(m_duringCopy);
    mover.setAfterCopyHook(m_afterCopy);
    m_lastResult = mover.run(sourceFolder, destinationFolder, [&](const QList<MovedEntry>& batch) {
        QStringList sources;
        for (const MovedEntry& e : batch)
            sources << e.source;
        m_batches.append(sources);
        // moveContents() passes an empty callback, so it is tested before the call. The batch is
        // recorded first, so it is already in m_batches when the callback runs.
        if (arrived)
            arrived(batch);
    });
    return *m_lastResult;
}

} // namespace velmora::platform
