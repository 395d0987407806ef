// Message boxes on a screen of the width the test runs with (BOX_SCREEN_WIDTH, given the offscreen platform's
// screen of that size): the suite's longest texts must show whole, every line inside the box, wrapped where wider
// than the box can be, paths at their separators.

#include "platform/drivemap.h"
#include "platform/qtdialogs.h"

#include "support/modalperson.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTextLayout>

#include <gtest/gtest.h>

using namespace velmora::platform;
using velmora::testing::ModalPerson;

namespace {

struct LongText
{
    const char* what;
    QString text;
    Icon icon;
    Buttons buttons;
};

QList<LongText> longestTexts()
{
    const QString socket = QStringLiteral("/run/user/1000/velmora-runtime-for-a-person-with-a-long-name/automation/"
                                          "servers/Velmora.Application");
    return {
        { "connection failure",
            QStringLiteral("Velmora is not running. Start Velmora, open a catalog and try again.\r\n\r\nDetails: "
                           "Velmora.Application could not be created; nothing listens at %1 (No such file or "
                           "directory).")
                .arg(socket),
            Icon::None, Buttons::OK },
        { "error report with a network path",
            QStringLiteral("The following error occured: The file "
                           "\\\\fileserver.studio.example\\Production share\\Clients\\Harbor Lights Hotel\\2026\\"
                           "Spring campaign\\Retouched for print\\cover-with-a-rather-long-name-final-v3.tif could not "
                           "be opened because another program holds it\n\r\n\rError #70"),
            Icon::Stop, Buttons::AbortRetryIgnore },
        { "path after a colon",
            QStringLiteral("Could not move file: D:\\Archive\\2026\\Spring campaign\\Retouched for print\\Harbor "
                           "Lights Hotel\\Brochure pages\\cover-with-a-rather-long-name-for-print-final.tif"),
            Icon::Exclamation, Buttons::YesNo },
        { "one long word", QStringLiteral("Unreadable name: ") + QString(300, u'x'), Icon::Information, Buttons::OK },
        { "prose",
            QStringLiteral("1 of the 1000 selected records did not get the picture.\r\nThe first was record 412 of the "
                           "selection: another program took the clipboard before the host had read the picture, 4 "
                           "times in a row, so the record kept its old thumbnail and nothing else was changed by "
                           "this run of the tool, which went on with the records after it."),
            Icon::Stop, Buttons::OK },
    };
}

// The characters a label shows of its text, laid out as it lays them out at its width: a line of the text that
// does not fit the width in one of its laid-out lines is clipped.
void expectEveryCharacterInside(QMessageBox* box, const char* what)
{
    auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    ASSERT_NE(label, nullptr) << what;
    const QRect inBox(label->mapTo(box, QPoint(0, 0)), label->size());
    EXPECT_TRUE(box->rect().contains(inBox)) << what << ": the label reaches out of the box";
    EXPECT_LE(inBox.right(), box->width() - 1) << what;
    const QFontMetrics metrics(label->font());
    int height = 0;
    for (const QString& line : label->text().split(u'\n')) {
        QTextLayout layout(line, label->font());
        QTextOption option;
        option.setWrapMode(label->wordWrap() ? QTextOption::WordWrap : QTextOption::NoWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine piece = layout.createLine(); piece.isValid(); piece = layout.createLine()) {
            piece.setLineWidth(label->contentsRect().width());
            EXPECT_LE(piece.naturalTextWidth(), label->contentsRect().width() + 0.5)
                << what << ": clipped: \"" << line.mid(piece.textStart(), piece.textLength()).toStdString() << '"';
            height += metrics.lineSpacing();
        }
        layout.endLayout();
    }
    EXPECT_LE(height, label->contentsRect().height() + metrics.lineSpacing() / 2) << what << ": lines cut off below";
}

TEST(MessageBoxWidth, TheLongestTextsShowWholeInsideTheBox)
{
    const int width = qEnvironmentVariableIntValue("BOX_SCREEN_WIDTH");
    ASSERT_GT(width, 0) << "run with BOX_SCREEN_WIDTH and a screen of that width";
    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry().width(), width);
    const DriveMap drives;
    QtDialogs dialogs(drives);
    for (const LongText& t : longestTexts()) {
        MessageBox box;
        box.text = t.text;
        box.icon = t.icon;
        box.buttons = t.buttons;
        ModalPerson person;
        bool seen = false;
        person.then<QMessageBox>([&](QMessageBox* shown) {
            seen = true;
            expectEveryCharacterInside(shown, t.what);
            EXPECT_LE(shown->frameGeometry().width(), width) << t.what;
            ASSERT_FALSE(shown->buttons().isEmpty());
            shown->buttons().first()->click();
        });
        dialogs.messageBox(box);
        EXPECT_TRUE(seen) << t.what;
    }
}

// The box lets a long path break at its separators with zero-width spaces, which must not go with the text a person
// selects in the box and copies: pasted where a path is typed, the invisible characters would name another file.
TEST(MessageBoxWidth, TextCopiedOutOfTheBoxIsTheTextAsWritten)
{
    const DriveMap drives;
    QtDialogs dialogs(drives);
    const QString path = QStringLiteral("D:\\Archive\\2026\\Spring campaign\\Retouched for print\\Harbor Lights "
                                        "Hotel\\Brochure pages\\Inner spreads\\Second proof\\")
        + QString(12, u'x') + QStringLiteral("\\cover-with-a-rather-long-name-for-print-final.tif");
    MessageBox box;
    box.text = QStringLiteral("Could not move file: ") + path;
    box.icon = Icon::Exclamation;
    ModalPerson person;
    QString shownText;
    QString copied;
    person.then<QMessageBox>([&](QMessageBox* shown) {
        auto* label = shown->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        ASSERT_NE(label, nullptr);
        shownText = label->text();
        const qsizetype at = shownText.indexOf(u'\n') + 1;
        label->setSelection(int(at), int(shownText.size() - at));
        QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, QStringLiteral("c"));
        QApplication::sendEvent(label, &copy);
        copied = QGuiApplication::clipboard()->text();
        shown->buttons().first()->click();
    });
    dialogs.messageBox(box);
    ASSERT_TRUE(shownText.contains(QChar(0x200B))) << "the path did not need to wrap on this screen";
    EXPECT_EQ(copied.toStdString(), path.toStdString());
}

} // namespace
