#include "catalogingprogress.h"

#include "host/catalogstore.h"
#include "host/hostmodel.h"

#include "automation/error.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora::host {

using automation::Error;

namespace {

// A slice of cataloging between two turns of the event loop: short enough that the window draws smoothly and a
// client's call waits no longer than one slice (and the file in hand), long enough that the loop's turns cost
// little beside the files.
constexpr qint64 kSliceMs = 10;
// The box is drawn again at most this often; drawing it after every file would cost more than small files do.
constexpr qint64 kShowEveryMs = 50;
constexpr int kBoxWidth = 560;

QLabel* oneLineLabel(QWidget* parent, const char* name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    // A long path is shortened to fit instead of widening the box.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    label->setTextFormat(Qt::PlainText);
    return label;
}

void setElided(QLabel* label, const QString& text)
{
    label->setText(label->fontMetrics().elidedText(text, Qt::ElideMiddle, label->contentsRect().width()));
    label->setToolTip(text);
}

void add(CatalogingReport& to, const CatalogingReport& from)
{
    to.added += from.added;
    to.updated += from.updated;
    to.skipped += from.skipped;
    to.excluded += from.excluded;
    to.problems += from.problems;
}

} // namespace

CatalogingProgress::CatalogingProgress(
    HostModel& host, std::shared_ptr<CatalogStore> store, QStringList nativePaths, QWidget* parent)
    : QDialog(parent)
    , m_host(host)
    , m_store(std::move(store))
    , m_paths(std::move(nativePaths))
{
    setObjectName(QStringLiteral("frmCataloging"));
    setWindowTitle(tr("Cataloging - %1").arg(m_store->name()));

    m_what = oneLineLabel(this, "lblCatalogingWhat");
    m_count = oneLineLabel(this, "lblCatalogingCount");
    m_file = oneLineLabel(this, "lblCatalogingFile");
    m_tally = oneLineLabel(this, "lblCatalogingTally");
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("prgCataloging"));
    m_bar->setTextVisible(false);

    auto* buttons = new QDialogButtonBox(this);
    m_stop = buttons->addButton(tr("Stop"), QDialogButtonBox::RejectRole);
    m_stop->setObjectName(QStringLiteral("cmdStop"));
    m_stop->setToolTip(tr("Stops after the file in hand; what was cataloged stays"));
    connect(m_stop, &QPushButton::clicked, this, &CatalogingProgress::stop);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_what);
    layout->addWidget(m_count);
    layout->addWidget(m_bar);
    layout->addWidget(m_file);
    layout->addWidget(m_tally);
    layout->addSpacing(6);
    layout->addWidget(buttons);
    // The box keeps its size whatever it shows, so that it neither jumps nor grows off the screen.
    setFixedSize(kBoxWidth, sizeHint().height());

    m_turn.setSingleShot(true);
    m_turn.setInterval(0);
    connect(&m_turn, &QTimer::timeout, this, &CatalogingProgress::slice);
}

CatalogingProgress::~CatalogingProgress()
{
    // The window goes (the host quits) in the middle: what was cataloged stays, and the log says where it ended.
    if (m_running && m_run) {
        try {
            m_run->stop();
        } catch (const Error&) {
            // The log could not be written; the records are in the catalog all the same.
        }
    }
}

void CatalogingProgress::start()
{
    m_running = true;
    // The first path is begun at once, so that the box says from the first what it is looking through.
    nextPath();
    open();
    showProgress();
    m_turn.start();
}

void CatalogingProgress::stop()
{
    if (!m_running)
        return;
    m_stopped = true;
    if (m_run) {
        try {
            m_run->stop();
        } catch (const Error& e) {
            m_total.problems << e.description();
        }
    }
    endRun();
    finish();
}

void CatalogingProgress::reject()
{
    stop();
}

qsizetype CatalogingProgress::filesDone() const
{
    return m_doneBefore + (m_run ? m_run->filesDone() : 0);
}

qsizetype CatalogingProgress::filesFound() const
{
    return m_foundBefore + (m_run ? m_run->filesFound() : 0) + (m_paths.size() - m_nextPath);
}

QString CatalogingProgress::summary() const
{
    const QLocale locale;
    QString text = tr("%1 added, %2 updated, %3 skipped, %4 excluded.")
                       .arg(locale.toString(m_total.added), locale.toString(m_total.updated),
                           locale.toString(m_total.skipped), locale.toString(m_total.excluded));
    if (m_stopped)
        text = (filesFound() == 1 ? tr("Stopped after %1 of %2 file: %3") : tr("Stopped after %1 of %2 files: %3"))
                   .arg(locale.toString(filesDone()), locale.toString(filesFound()), text);
    return text;
}

void CatalogingProgress::slice()
{
    if (!m_running)
        return;
    QElapsedTimer spent;
    spent.start();
    do {
        if (!m_run && !nextPath()) {
            finish();
            return;
        }
        try {
            if (!m_run->step())
                endRun();
        } catch (const Error& e) {
            failedPath(e.description());
            if (!m_store->isOpen()) {
                // Closed by a client: nothing more can go into it.
                finish();
                return;
            }
        }
    } while (spent.elapsed() < kSliceMs);
    if (m_sinceShown.elapsed() >= kShowEveryMs)
        showProgress();
    m_turn.start();
}

bool CatalogingProgress::nextPath()
{
    while (m_nextPath < m_paths.size()) {
        const QString native = m_paths[m_nextPath++];
        try {
            m_run.emplace(*m_store, m_host, m_host.files().toWindows(native));
            return true;
        } catch (const Error& e) {
            ++m_doneBefore;
            ++m_foundBefore;
            ++m_total.skipped;
            m_total.problems << e.description();
        }
    }
    return false;
}

void CatalogingProgress::endRun()
{
    if (!m_run)
        return;
    add(m_total, m_run->report());
    m_doneBefore += m_run->filesDone();
    m_foundBefore += m_run->filesFound();
    m_run.reset();
}

void CatalogingProgress::failedPath(const QString& problem)
{
    endRun();
    ++m_total.skipped;
    m_total.problems << problem;
}

void CatalogingProgress::finish()
{
    m_running = false;
    m_turn.stop();
    showProgress();
    QDialog::done(QDialog::Accepted);
    emit cataloged();
}

void CatalogingProgress::showProgress()
{
    m_sinceShown.restart();
    const QLocale locale;
    CatalogingReport soFar = m_total;
    if (m_run)
        add(soFar, m_run->report());
    const qsizetype done = filesDone();
    const qsizetype found = filesFound();
    if (m_run && m_run->phase() == CatalogingRun::Phase::Looking) {
        setElided(m_what, tr("Looking through %1").arg(m_run->path()));
        m_count->setText(
            (found == 1 ? tr("%1 file found so far") : tr("%1 files found so far")).arg(locale.toString(found)));
        m_bar->setRange(0, 0);
    } else {
        if (m_run)
            setElided(m_what, tr("Cataloging %1").arg(m_run->path()));
        m_count->setText((found == 1 ? tr("%1 of %2 file") : tr("%1 of %2 files"))
                             .arg(locale.toString(done), locale.toString(found)));
        m_bar->setRange(0, int(std::max<qsizetype>(found, 1)));
        m_bar->setValue(int(done));
    }
    setElided(m_file, m_run ? m_run->currentFile() : QString());
    m_tally->setText(tr("%1 added, %2 updated, %3 skipped, %4 excluded")
                         .arg(locale.toString(soFar.added), locale.toString(soFar.updated),
                             locale.toString(soFar.skipped), locale.toString(soFar.excluded)));
}

} // namespace velmora::host
