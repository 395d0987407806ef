#include "frmmain.h"

#include "picturebox.h"

#include "automation/runtimedir.h"
#include "common/errorstyle.h"
#include "common/windowhelpers.h"

#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include <optional>

namespace satellite {

using namespace velmora;
using common::named;

namespace {

const QString kNoCatalog = QStringLiteral("No catalog opened");
const QString kNoRecord = QStringLiteral("No record selected");

constexpr int kMargin = 8;
constexpr int kThumbnailSide = 256;

// The font's sizes as the window's places need them.
struct Metrics
{
    QFont font;
    int line; // one line of a label, tall enough for the scripts a name may be written in
    int gap; // between a caption and its text
    int advance(const QString& text) const { return QFontMetrics(font).horizontalAdvance(text) + 2; }
};

Metrics metricsOf(const QFont& font)
{
    // Names come in any script; a line with Latin, CJK, Devanagari and Thai letters is as tall as the fonts that
    // draw them make it, which the font's own metrics do not tell.
    QTextLayout layout(QStringLiteral("Ag_\u65E5\u672C\u8A9E_\u0939\u093F\u0902\u0E44\u0E17\u0E22"), font);
    layout.beginLayout();
    QTextLine sample = layout.createLine();
    layout.endLayout();
    const QFontMetrics metrics(font);
    const int tall = std::max(metrics.height(), int(std::ceil(sample.isValid() ? sample.height() : 0)));
    return { font, tall + 4, std::max(4, metrics.averageCharWidth()) };
}

} // namespace

frmMain::frmMain(const common::Services& services, QWidget* parent)
    : ToolWindow(services, {}, parent,
        Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
            | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Satellite"));
    setAttribute(Qt::WA_QuitOnClose);

    // Fixed places: resizing the window shows more or less of it and moves nothing. The places follow the font, so
    // that a larger one neither runs the captions into the names nor cuts off what hangs below the line.
    const Metrics m = metricsOf(font());
    const auto label = [this, &m](const QString& text, const QString& name, QRect where) {
        QLabel* l = named(new QLabel(text, this), name);
        l->setGeometry(where);
        return l;
    };
    const int captionWidth = std::max({ m.advance(QStringLiteral("Catalog:")), m.advance(QStringLiteral("Record:")) });
    const int nameLeft = kMargin + captionWidth + m.gap;
    const int listWidth = std::max(160, m.advance(QStringLiteral("Categories:")) + m.gap);
    const int notesWidth = std::max(172, m.advance(QStringLiteral("Notes:")) + m.gap);
    const int thumbnailTop = kMargin + 2 * m.line + m.gap;
    const int listTop = thumbnailTop + m.line + m.gap / 2;
    const int bottom = thumbnailTop + kThumbnailSide;
    const int listLeft = kMargin + kThumbnailSide + kMargin;
    const int notesLeft = listLeft + listWidth + kMargin;
    const int right = notesLeft + notesWidth;

    Label3 = label(QStringLiteral("Catalog:"), QStringLiteral("Label3"), { kMargin, kMargin, captionWidth, m.line });
    laCatalog = label(QString(), QStringLiteral("laCatalog"), { nameLeft, kMargin, right - nameLeft, m.line });
    Label5 = label(
        QStringLiteral("Record:"), QStringLiteral("Label5"), { kMargin, kMargin + m.line, captionWidth, m.line });
    laRecord = label(QString(), QStringLiteral("laRecord"), { nameLeft, kMargin + m.line, right - nameLeft, m.line });

    // As large as the largest thumbnail the host makes.
    Thumbnail = named(new PictureBox(this), QStringLiteral("Thumbnail"));
    Thumbnail->setGeometry(kMargin, thumbnailTop, kThumbnailSide, kThumbnailSide);

    Label1
        = label(QStringLiteral("Categories:"), QStringLiteral("Label1"), { listLeft, thumbnailTop, listWidth, m.line });
    lbCategories = named(new QListWidget(this), QStringLiteral("lbCategories"));
    lbCategories->setGeometry(listLeft, listTop, listWidth, bottom - listTop);
    lbCategories->setSortingEnabled(false);

    Label2 = label(QStringLiteral("Notes:"), QStringLiteral("Label2"), { notesLeft, thumbnailTop, notesWidth, m.line });
    edNotes = named(new QPlainTextEdit(this), QStringLiteral("edNotes"));
    edNotes->setGeometry(notesLeft, listTop, notesWidth, bottom - listTop);
    edNotes->setReadOnly(true);
    edNotes->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    Timer = named(new QTimer(this), QStringLiteral("Timer"));
    connect(Timer, &QTimer::timeout, this, &frmMain::Timer_Timer);

    resize(right + kMargin, bottom + kMargin);
}

frmMain::~frmMain() = default;

void frmMain::unloading()
{
    Timer->stop();
    m_record = common::Record();
}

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
    m_record = common::Record();
    releaseHost();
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
