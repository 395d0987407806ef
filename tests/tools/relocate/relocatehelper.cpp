// Runs one Relocate Directory move as its window would, against the host of a runtime folder, for the test that
// kills it with SIGKILL at some moment of the move:
//     velmora_relocatehelper <runtime folder> <old folder> <new folder>
// The drive map comes from VELMORA_DRIVES. Prints "moving" when the move begins, the index of each file as it comes
// to it, and "box: <text>" for each message box, which it answers Yes (or OK). The move's questions are answered so
// that it goes on: replace all, skip a file that fails.

#include "relocate/RelocateDirectory/relocationrun.h"

#include "automation/client.h"
#include "platform/files.h"
#include "platform/foldermover.h"
#include "platform/scriptedclipboard.h"
#include "platform/scripteddialogs.h"
#include "support/goonmoveperson.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

using namespace velmora;
using namespace velmora::platform;

namespace {

void say(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

class Mover : public ShellMove
{
public:
    explicit Mover(const Files& files)
        : m_files(files)
    {
    }
    FolderMoveResult moveContents(const QString& from, const QString& to, QWidget* owner) override
    {
        return moveContentsInBatches(from, to, owner, {});
    }
    FolderMoveResult moveContentsInBatches(
        const QString& from, const QString& to, QWidget*, const MovedBatch& arrived) override
    {
        velmora::testing::GoOnMovePerson person;
        FolderMover mover(m_files, person);
        return mover.run(from, to, arrived);
    }

private:
    const Files& m_files;
};

class Answering : public Dialogs
{
public:
    Answer messageBox(const MessageBox& box) override
    {
        QString flat = box.text;
        flat.replace(QStringLiteral("\r\n"), QStringLiteral(" | "));
        say(QStringLiteral("box: ") + flat);
        return box.buttons == Buttons::YesNo ? Answer::Yes : Answer::OK;
    }
    QString inputBox(const InputBox&) override { return {}; }
    QString fileDialog(const FileDialog&) override { return {}; }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: velmora_relocatehelper <runtime folder> <old folder> <new folder>\n");
        return 2;
    }
    automation::SocketConnector connector(QFile::decodeName(argv[1]));
    const Files files = Files::fromEnvironment();
    Answering dialogs;
    RecordingCursor cursor;
    ScriptedClipboard clipboard;
    Mover mover(files);
    relocate::RelocationRun run({ .connector = connector,
                                    .dialogs = dialogs,
                                    .cursor = cursor,
                                    .files = files,
                                    .clipboard = clipboard,
                                    .shellMove = mover },
        QString::fromUtf8(argv[2]), QString::fromUtf8(argv[3]), relocate::RelocationRun::Cataloging::None);
    run.run();
    say(QStringLiteral("done"));
    return 0;
}
