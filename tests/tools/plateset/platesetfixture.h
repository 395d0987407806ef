#pragma once

// What the plate-set tools' tests share: the three programs run against the in-process host on real files in its
// drive map, a person for the folder chooser, and a watch on the Progress window that notes every text it shows.

#include "plateset/DuplicatePlateSets/module.h"
#include "plateset/PurgePlateSets/module.h"
#include "plateset/TransferPlateSets/module.h"
#include "plateset/progress.h"

#include "common/choosefolder.h"
#include "common/errorstyle.h"
#include "support/modalperson.h"
#include "support/toolfixture.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace velmora::testing {

enum class Tool { Transfer, Duplicate, Purge };

inline const char* toolName(Tool tool)
{
    switch (tool) {
    case Tool::Transfer:
        return "TransferPlateSets";
    case Tool::Duplicate:
        return "DuplicatePlateSets";
    case Tool::Purge:
        return "PurgePlateSets";
    }
    return "";
}

inline QString prefixOf(Tool tool)
{
    switch (tool) {
    case Tool::Transfer:
        return QStringLiteral("Moving file: ");
    case Tool::Duplicate:
        return QStringLiteral("Copying file: ");
    case Tool::Purge:
        return QStringLiteral("Deleting file: ");
    }
    return {};
}

inline QString reportText(const QString& description, int number)
{
    return common::HandlerStyle::reportText(automation::Error(number, description));
}

// Notes each text the Progress window paints (the window is repainted at once after each change, so a text that
// never reached the screen is missing here), how often it was shown, and how it looked when it first came up.
class ProgressWatch : public QObject
{
public:
    ProgressWatch() { qApp->installEventFilter(this); }
    ~ProgressWatch() override { qApp->removeEventFilter(this); }

    QStringList texts;
    int shows = 0;
    // The host calls made before each text was painted, for order assertions.
    QList<qsizetype> callsBefore;
    std::function<qsizetype()> callCount;

    Qt::WindowFlags flags;
    QString title;
    bool centred = false;
    bool labelCentred = false;

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (!object->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(object);
        if (event->type() == QEvent::Show && widget->objectName() == QLatin1String("Progress")) {
            ++shows;
            flags = widget->windowFlags();
            title = widget->windowTitle();
            const QRect screen = widget->screen()->availableGeometry();
            centred = (widget->frameGeometry().center() - screen.center()).manhattanLength() <= 2;
            if (auto* label = widget->findChild<QLabel*>(QStringLiteral("Label")))
                labelCentred = label->alignment() == Qt::AlignCenter && label->width() >= widget->width() - 30;
        }
        if (event->type() == QEvent::Paint && widget->objectName() == QLatin1String("Label") && widget->parentWidget()
            && widget->parentWidget()->objectName() == QLatin1String("Progress")) {
            const QString text = static_cast<QLabel*>(widget)->text();
            if (!text.isEmpty() && (texts.isEmpty() || texts.last() != text)) {
                texts << text;
                callsBefore << (callCount ? callCount() : 0);
            }
        }
        return false;
    }
};

// The windows a run loads, none of which may outlive it.
inline QStringList loadedToolWindows()
{
    QStringList names;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String("Progress") || w->objectName() == QLatin1String("ChooseFolder"))
            names << w->objectName();
    }
    return names;
}

class PlateSetTest : public ToolFixture
{
protected:
    PlateSetTest()
    {
        progress.callCount = [this] { return host.callTexts().size(); };
    }

    // Runs a tool as its program would. Transfer and Duplicate get the person at the folder chooser, who opens
    // destination and presses Choose (or Cancel when destination is empty); Purge gets none.
    int run(Tool tool, const QString& destination = QStringLiteral("E:\\Dest"))
    {
        if (tool == Tool::Purge)
            return runRoutine(purgeplatesets::Main, toolName(tool));
        ModalPerson person;
        person.then<common::ChooseFolder>([this, destination](common::ChooseFolder* chooser) {
            chooserCaption = chooser->windowTitle();
            chooserOwner = chooser->parentWidget();
            if (destination.isEmpty()) {
                chooser->btnCancel->click();
                return;
            }
            chooser->Dir1->setPath(destination);
            chooser->btnChoose->click();
        });
        return runRoutine(tool == Tool::Transfer ? transferplatesets::Main : duplicateplatesets::Main, toolName(tool));
    }

    // A catalog of EPS records at these assets, all of them selected, as a run of a tool finds it.
    QList<qint64> selectedEps(const QStringList& assets)
    {
        auto cat = host.catalog();
        const QList<qint64> ids = cat.addRecords(assets, QStringLiteral("EPSF"));
        cat.selectRecords(ids);
        return ids;
    }

    // A failure the person answers Ignore, then the notice of what was left undone ("Could not move file: ...").
    void expectIgnoredFailure(const QString& notice)
    {
        dialogs.expectMessageBox(platform::Answer::Ignore);
        dialogs.expectMessageBox(platform::Answer::OK, notice);
    }

    // Purge asks first; Yes lets it run.
    void confirmPurge(platform::Answer answer = platform::Answer::Yes)
    {
        dialogs.expectMessageBox(answer, QStringLiteral("Do you really want to delete the selected record(s)?"));
    }

    QString native(const QString& windowsPath) const { return host.nativePath(windowsPath); }
    bool exists(const QString& windowsPath) const { return host.exists(windowsPath); }

    QByteArray contents(const QString& windowsPath) const
    {
        QFile f(native(windowsPath));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    void setReadOnly(const QString& windowsPath) const
    {
        ASSERT_EQ(::chmod(QFile::encodeName(native(windowsPath)).constData(), 0444), 0);
    }

    // Everything in a folder, hidden entries included, so that a temporary file left behind shows.
    QStringList entriesOf(const QString& windowsFolder) const
    {
        return QDir(native(windowsFolder))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }

    // The texts of the message boxes shown, in order.
    QStringList boxTexts() const
    {
        QStringList out;
        for (const platform::MessageBox& box : dialogs.messageBoxes())
            out << box.text;
        return out;
    }

    ProgressWatch progress;
    QString chooserCaption;
    QWidget* chooserOwner = nullptr;
};

} // namespace velmora::testing
