#include "frmmain.h"

#include "picturebox.h"

#include "automation/runtimedir.h"
#include "common/errorstyle.h"
#include "common/windowhelpers.h"

#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTimer>

#include <optional>

namespace satellite {

using namespace velmora;
using common::named;

namespace {

const QString kNoCatalog = QStringLiteral("No catalog opened");
const QString kNoRecord = QStringLiteral("No record selected");

} // namespace

frmMain::frmMain(const common::Services& services, QWidget* parent)
    : QWidget(parent,
        Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
            | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
    , m_services(services)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Satellite"));
    setAttribute(Qt::WA_QuitOnClose);

    // Fixed places: resizing the window shows more or less of it and moves nothing.
    const auto label = [this](const QString& text, const QString& name, QRect where) {
        QLabel* l = named(new QLabel(text, this), name);
        l->setGeometry(where);
        return l;
    };
    Label3 = label(QStringLiteral("Catalog:"), QStringLiteral("Label3"), { 8, 8, 64, 20 });
    laCatalog = label(QString(), QStringLiteral("laCatalog"), { 76, 8, 536, 20 });
    Label5 = label(QStringLiteral("Record:"), QStringLiteral("Label5"), { 8, 32, 64, 20 });
    laRecord = label(QString(), QStringLiteral("laRecord"), { 76, 32, 536, 20 });

    // As large as the largest thumbnail the host makes.
    Thumbnail = named(new PictureBox(this), QStringLiteral("Thumbnail"));
    Thumbnail->setGeometry(8, 60, 256, 256);

    Label1 = label(QStringLiteral("Categories:"), QStringLiteral("Label1"), { 272, 60, 160, 20 });
    lbCategories = named(new QListWidget(this), QStringLiteral("lbCategories"));
    lbCategories->setGeometry(272, 82, 160, 234);
    lbCategories->setSortingEnabled(false);

    Label2 = label(QStringLiteral("Notes:"), QStringLiteral("Label2"), { 440, 60, 172, 20 });
    edNotes = named(new QPlainTextEdit(this), QStringLiteral("edNotes"));
    edNotes->setGeometry(440, 82, 172, 234);
    edNotes->setReadOnly(true);
    edNotes->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    Timer = named(new QTimer(this), QStringLiteral("Timer"));
    connect(Timer, &QTimer::timeout, this, &frmMain::Timer_Timer);

    resize(620, 324);
}

frmMain::~frmMain() = default;

bool frmMain::load()
{
    show();
    Timer->start(kTickInterval);
    return true;
}

void frmMain::showEmpty(const QString& recordText)
{
    laRecord->setText(recordText);
    Thumbnail->clearPicture();
    lbCategories->clear();
    edNotes->setPlainText(QString());
}

// One tick: every step that fails is passed over, and a test that cannot be evaluated counts as true. Each tick
// starts from nothing, so whatever could not be read shows empty, never as what the last tick read; and every
// call carries a deadline, so a host that hangs costs one deadline and then reads as unreachable.
void frmMain::Timer_Timer()
{
    common::PassOverStyle style;
    m_application = common::Application();
    m_catalog = common::Catalog();
    m_record = common::Record();
    m_picture = QImage();
    m_categoryCount = 0;

    style.step([&] {
        m_application
            = common::Application(m_services.connector.createObject(automation::kApplicationProgId, kCallDeadline),
                common::CallStyle::ByName);
    });
    if (style.guard([&] { return m_application.catalogs().count() == 0; })) {
        laCatalog->setText(kNoCatalog);
        showEmpty(QStringLiteral("-"));
        return;
    }

    style.step([&] { m_catalog = m_application.frontCatalog(); });
    QString catalogName;
    style.step([&] { catalogName = m_catalog.name(); });
    laCatalog->setText(catalogName);

    if (style.guard([&] { return m_catalog.selectedRecords().count() == 0; })) {
        showEmpty(kNoRecord);
        return;
    }

    style.step([&] {
        const automation::Variant first
            = m_catalog.selectedRecords().getByName(QStringLiteral("Item"), { automation::Variant(qint16(0)) });
        m_record = common::Record(first.toObject(), common::CallStyle::ByName);
    });
    QString recordName;
    style.step([&] { recordName = m_record.name(); });
    laRecord->setText(recordName);

    // The picture comes through the clipboard, which is the person's too: what it held is kept first and given
    // back as soon as the picture is read, unless the person copied something new meanwhile (the clipboard is no
    // longer the host's).
    std::optional<platform::ClipboardContents> kept;
    style.step([&] { kept = m_services.clipboard.contents(); });
    // The clipboard holds this record's thumbnail only once CopyThumbnail succeeded; before that it holds whatever
    // was there, which is not this record's picture.
    if (style.step([&] { m_record.copyThumbnail(); }) == common::StepOutcome::Done) {
        std::optional<quint64> host;
        style.step([&] { host = m_services.clipboard.holder(); });
        style.step([&] { m_picture = m_services.clipboard.bitmap(); });
        style.step([&] {
            if (kept && host && m_services.clipboard.holder() == *host)
                m_services.clipboard.restore(*kept);
        });
    }
    if (m_picture.isNull())
        Thumbnail->clearPicture();
    else
        Thumbnail->setPicture(m_picture);

    QString notes;
    style.step([&] { notes = m_record.notes(); });
    edNotes->setPlainText(notes);

    lbCategories->clear();
    common::RecordCategories categories;
    style.step([&] { categories = m_record.categories(); });
    style.step([&] { m_categoryCount = categories.count(); });
    if (m_categoryCount < 1)
        return;
    for (m_categoryIndex = 0; m_categoryIndex < m_categoryCount; ++m_categoryIndex)
        style.step([&] { lbCategories->addItem(categories.item(m_categoryIndex).name()); });
}

} // namespace satellite
