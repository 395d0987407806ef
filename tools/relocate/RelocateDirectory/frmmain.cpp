/*
 * Drives the move of a folder's contents from a small window with two folder fields, a choice of
 * what to catalog afterwards and a button that starts the work. A click builds one RelocationRun
 * from the fields and steps it until it has nothing more to do; the checks, the move and its
 * messages are the run's. The window then takes back what the run learned: the folders as it
 * understood them, the field it refused and the host objects to hold.
 */
#include "frmmain.h"

#include "relocationrun.h"

#include "common/choosefolder.h"
#include "common/prologue.h"
#include "common/windowhelpers.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace relocate {

using namespace velmora;
using common::named;

namespace {

const QString kCaption = QStringLiteral("Relocate Directory");

} // namespace

frmMain::frmMain(const common::Services& services, QWidget* parent)
    : ToolDialog(services, { .whileBusy = common::WhileBusy::Refuse }, parent)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(kCaption);

    Label1[0] = named(new QLabel(QStringLiteral("&Old folder location:"), this), QStringLiteral("Label1"));
    txtSourceFolder = named(new QLineEdit(this), QStringLiteral("txtSourceFolder"));
    cmdBrowseSource = named(new QPushButton(QStringLiteral("..."), this), QStringLiteral("cmdBrowseSource"));
    Label1[1] = named(new QLabel(QStringLiteral("&New folder location:"), this), QStringLiteral("Label1"));
    txtDestinationFolder = named(new QLineEdit(this), QStringLiteral("txtDestinationFolder"));
    cmdBrowseDestination = named(new QPushButton(QStringLiteral("..."), this), QStringLiteral("cmdBrowseDestination"));
    // Both labels bear the object name Label1; the index property is what tells them apart.
    for (int i = 0; i < 2; ++i)
        Label1[i]->setProperty("index", i);
    Label1[0]->setBuddy(txtSourceFolder);
    Label1[1]->setBuddy(txtDestinationFolder);

    opMoveOnly = named(new QRadioButton(QStringLiteral("Mo&ve only"), this), QStringLiteral("opMoveOnly"));
    opAddNewFiles
        = named(new QRadioButton(QStringLiteral("&Add only new files"), this), QStringLiteral("opAddNewFiles"));
    opUpdateNewFolder
        = named(new QRadioButton(QStringLiteral("&Update new folder"), this), QStringLiteral("opUpdateNewFolder"));
    auto* options = new QButtonGroup(this);
    for (QRadioButton* option : { opMoveOnly, opAddNewFiles, opUpdateNewFolder })
        options->addButton(option);
    opMoveOnly->setChecked(true);

    cmdMove = named(new QPushButton(QStringLiteral("&Move"), this), QStringLiteral("cmdMove"));
    cmdCancel = named(new QPushButton(QStringLiteral("&Close"), this), QStringLiteral("cmdCancel"));
    // Enter in a field must not start a move: no button is the default.
    for (QPushButton* button : { cmdBrowseSource, cmdBrowseDestination, cmdMove, cmdCancel })
        button->setAutoDefault(false);
    const int browseWidth = cmdBrowseSource->fontMetrics().horizontalAdvance(QStringLiteral("...")) * 3;
    cmdBrowseSource->setFixedWidth(browseWidth);
    cmdBrowseDestination->setFixedWidth(browseWidth);
    txtSourceFolder->setMinimumWidth(420);

    auto* grid = new QGridLayout;
    grid->addWidget(Label1[0], 0, 0, 1, 2);
    grid->addWidget(txtSourceFolder, 1, 0);
    grid->addWidget(cmdBrowseSource, 1, 1);
    grid->addWidget(Label1[1], 2, 0, 1, 2);
    grid->addWidget(txtDestinationFolder, 3, 0);
    grid->addWidget(cmdBrowseDestination, 3, 1);
    auto* optionRow = new QHBoxLayout;
    optionRow->addWidget(opMoveOnly);
    optionRow->addWidget(opAddNewFiles);
    optionRow->addWidget(opUpdateNewFolder);
    optionRow->addStretch();
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(cmdMove);
    bottom->addStretch();
    bottom->addWidget(cmdCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addSpacing(6);
    layout->addLayout(optionRow);
    layout->addSpacing(6);
    layout->addLayout(bottom);

    QWidget* order[] = { txtSourceFolder, cmdBrowseSource, txtDestinationFolder, cmdBrowseDestination, opMoveOnly,
        opAddNewFiles, opUpdateNewFolder, cmdMove, cmdCancel };
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    // Dropped files or folders do nothing.
    setAcceptDrops(false);
    // A line edit accepts drops by default, independently of its window, so the fields have to be
    // switched off themselves.
    for (QLineEdit* field : { txtSourceFolder, txtDestinationFolder })
        field->setAcceptDrops(false);

    connect(cmdBrowseSource, &QPushButton::clicked, this, &frmMain::cmdBrowseSource_Click);
    connect(cmdBrowseDestination, &QPushButton::clicked, this, &frmMain::cmdBrowseDestination_Click);
    connect(cmdMove, &QPushButton::clicked, this, &frmMain::cmdMove_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmMain::cmdCancel_Click);

    common::setFixedDialogBorder(this);
    common::centreOnScreen(this);
}

frmMain::~frmMain() = default;

// Leaves the field as it was when the person cancels. The chooser is a child of the window and is
// destroyed with it.
void frmMain::browse(QLineEdit* field)
{
    // Loaded once and kept, hidden, so that the next question starts where this one ended.
    if (!m_chooser)
        m_chooser = new common::ChooseFolder(m_services.files, m_services.dialogs, this);
    m_chooser->exec();
    if (!m_chooser->m_Cancel)
        field->setText(m_chooser->currentFolder());
}

void frmMain::cmdBrowseSource_Click()
{
    browse(txtSourceFolder);
}

void frmMain::cmdBrowseDestination_Click()
{
    browse(txtDestinationFolder);
}

void frmMain::cmdCancel_Click()
{
    closeClicked();
}

void frmMain::cmdMove_Click()
{
    // Guards the slot itself, since it is public and can be called while the button is disabled.
    if (m_running)
        return;
    RelocationRun::Cataloging cataloging = RelocationRun::Cataloging::None;
    if (opAddNewFiles->isChecked())
        cataloging = RelocationRun::Cataloging::AddOnlyNewFiles;
    else if (opUpdateNewFolder->isChecked())
        cataloging = RelocationRun::Cataloging::Update;
    // The run gets the texts as they are at the click and lives just as long as this call, so what
    // is needed afterwards has to be taken from it before the end.
    RelocationRun run(m_services, txtSourceFolder->text(), txtDestinationFolder->text(), cataloging, this);

    m_running = true;
    cmdMove->setEnabled(false);
    bool placed = false;
    // One step is one phase of the run. A plain move that goes through takes five: checking,
    // connecting, reading, moving, reporting; a cataloging choice adds a sixth. The fields are
    // filled after the step and before the loop test, so a run refused in its first step can still
    // show its folders if it had worked them out.
    for (bool more = true; more;) {
        more = run.step();
        // The fields show the folders as the run found them, as meant, once it has.
        if (!placed && !run.source().isEmpty()) {
            txtSourceFolder->setText(run.source());
            txtDestinationFolder->setText(run.destination());
            placed = true;
        }
    }
    // A refused field leaves the other one in the drive form it was taken in.
    if (!placed) {
        // These texts hold the drive form for a field that could be resolved, and the text as
        // typed for one that could not.
        txtSourceFolder->setText(run.sourceText());
        txtDestinationFolder->setText(run.destinationText());
    }
    // The focus goes to the refused field so that it can be corrected at once; a run that ended
    // for another reason leaves the focus alone.
    if (run.refusedField() == RelocationRun::Field::Source)
        txtSourceFolder->setFocus();
    else if (run.refusedField() == RelocationRun::Field::Destination)
        txtDestinationFolder->setFocus();
    // The host objects of the last move that got past the catalog check stay until the next one or the close.
    if (run.connected()) {
        // A run that ended at the field checks reaches neither branch, so the host objects of an
        // earlier move stay held. The run is about to go out of scope, hence the hand-over here.
        holdHost({ run.application(), run.catalog() });
    } else if (run.prologueFailed()) {
        releaseHost();
    }
    cmdMove->setEnabled(true);
    m_running = false;
}

} // namespace relocate
