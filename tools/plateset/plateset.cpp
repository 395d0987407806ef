#include "plateset.h"

#include "automation/error.h"
#include "common/pathroutines.h"
#include "platform/platenames.h"

namespace plateset {

using namespace velmora;
using automation::Error;

QStringList PlateSuffixes()
{
    return platform::plateSuffixes();
}

bool IsSeparationSet(const QString& macFileType)
{
    return platform::isSeparationSet(macFileType);
}

bool FileExists(const platform::Files& files, const QString& path)
{
    // The file's own attributes rather than a directory search, which would take "*" and "?" for wildcards and
    // could find some other file.
    const std::optional<quint32> attributes = files.attributesIfExists(path);
    return attributes
        && (*attributes & (platform::attr::Hidden | platform::attr::System | platform::attr::Directory)) == 0;
}

QString ResolvePlateName(
    const platform::Files& files, const QString& sourceFolder, const QString& fileName, const QString& suffix)
{
    return ResolvePlateName(
        sourceFolder, fileName, suffix, [&](const QString& path) { return FileExists(files, path); });
}

QString ResolvePlateName(const QString& sourceFolder, const QString& fileName, const QString& suffix,
    const std::function<bool(const QString&)>& exists)
{
    return platform::resolvePlateName(sourceFolder, fileName, suffix, exists);
}

bool IsFullPath(const QString& path)
{
    auto separator = [&](qsizetype i) { return path.size() > i && (path.at(i) == u'\\' || path.at(i) == u'/'); };
    const bool drive = path.size() >= 3 && path.at(0).isLetter() && path.at(0).unicode() < 0x80 && path.at(1) == u':'
        && separator(2);
    const bool network = separator(0) && separator(1) && path.size() > 2 && !separator(2);
    return drive || network;
}

// PlateSetRun ------------------------------------------------------------------------------------------------

PlateSetRun::PlateSetRun(const common::Services& services)
    : m_services(services)
    , m_files(services.files)
    , m_style(services.dialogs)
    , m_PlateSuffixes(PlateSuffixes())
{
    // The success flag follows the person's answer in every error report of the run.
    m_style.setAnswerHook([this](Answer answer) { m_success = answer == Answer::Retry; });
}

bool PlateSetRun::connect(const QString& selectionMessage)
{
    common::PrologueOptions options;
    options.selection = common::SelectionRule::OneOrMoreRecords;
    options.selectionMessage = selectionMessage;
    options.callStyle = common::CallStyle::ByName;
    const std::optional<common::HostSession> session
        = common::connectPrologue(m_services.connector, m_style, m_services.dialogs, options);
    if (!session)
        return false;
    m_application = session->application;
    m_catalog = session->catalog;
    return true;
}

void PlateSetRun::readLastRecordIndex()
{
    m_style.step([&] {
        m_selectedRecords = m_catalog.selectedRecords();
        m_lastRecordIndex = m_selectedRecords->count() - 1;
    });
}

void PlateSetRun::takeRecord()
{
    forgetAsset();
    m_style.step([&] {
        if (!m_selectedRecords)
            m_selectedRecords = m_catalog.selectedRecords();
        m_record = m_selectedRecords->item(m_recordIndex);
    });
}

QString PlateSetRun::asset()
{
    // Kept only once read: a read that fails raises in the step that asked, and the next step asks again.
    if (!m_asset)
        m_asset = m_record.asset();
    return *m_asset;
}

bool PlateSetRun::CheckAssetPresent()
{
    m_answer = Answer::Retry;
    bool relative = false;
    QString relativePath;
    // The answer is looked at first: after Cancel the file is not tested again, so a test that keeps failing
    // cannot hold the person in the question.
    while (m_answer == Answer::Retry && m_style.guard([&] {
        const QString path = asset();
        if (!IsFullPath(path)) {
            relative = true;
            relativePath = path;
            return false;
        }
        return !FileExists(m_files, path);
    })) {
        m_style.step([&] {
            platform::MessageBox box;
            box.text = kCouldNotFind + asset();
            box.title = common::kMessageTitle;
            box.icon = Icon::Exclamation;
            box.buttons = platform::Buttons::RetryCancel;
            box.defaultButton = 0;
            m_answer = m_services.dialogs.messageBox(box);
        });
        // The person may have pointed the record elsewhere meanwhile.
        forgetAsset();
    }
    if (relative) {
        // Such a path would name files in the program's working folder, which the record never meant.
        QString name;
        m_style.step([&] { name = m_record.name(); });
        tell(QStringLiteral("The record \"%1\" is skipped: its asset path \"%2\" is neither a drive nor a network "
                            "path, so its file cannot be found.")
                 .arg(name, relativePath),
            Icon::Exclamation);
        return false;
    }
    return !m_style.guard([&] { return !FileExists(m_files, asset()); });
}

void PlateSetRun::takePathValues()
{
    m_style.step([&] { m_fileName = common::FileNameOfPath(asset()); });
    m_style.step([&] {
        const QString path = asset();
        m_sourceFolder = path.left(path.size() - m_fileName.size());
    });
}

void PlateSetRun::showProgress(const QString& prefix, const QString& name)
{
    m_style.step([&] { m_progress->showWithoutBlocking(); });
    m_style.step([&] { m_progress->setText(prefix + name); });
}

bool PlateSetRun::checked(const std::function<void()>& operation)
{
    m_success = true;
    m_style.step(operation);
    return m_success;
}

void PlateSetRun::platePass(const QString& prefix, const std::function<void(const QString& plateName)>& plateOperation)
{
    for (const QString& suffix : m_PlateSuffixes) {
        // Each existence test is a step of its own; one that fails and is ignored counts as found, as the test
        // guards the plate.
        const QString plateName = ResolvePlateName(m_sourceFolder, m_fileName, suffix,
            [&](const QString& path) { return m_style.guard([&] { return FileExists(m_files, path); }); });
        if (plateName.isEmpty())
            continue;
        m_style.step([&] { m_progress->setText(prefix + plateName); });
        plateOperation(plateName);
    }
}

void PlateSetRun::tell(const QString& text, Icon icon)
{
    m_style.step([&] { common::notify(m_services.dialogs, text, icon); });
}

// DestinationRun ---------------------------------------------------------------------------------------------

DestinationRun::~DestinationRun()
{
    unload();
}

bool DestinationRun::chooseDestination(const QString& caption)
{
    m_style.step([&] { m_chooser = std::make_unique<common::ChooseFolder>(m_files, m_services.dialogs); });
    m_style.step([&] { m_progress = std::make_unique<Progress>(); });
    m_style.step([&] { m_chooser->setWindowTitle(caption); });
    // No owner: the tool has no window of its own.
    m_style.step([&] { m_chooser->exec(); });
    if (m_style.guard([&] { return m_chooser->m_Cancel; }))
        return false;
    m_style.step([&] { m_destinationFolder = m_chooser->currentFolder(); });
    if (m_style.guard([&] { return !m_chooser->currentFolder().endsWith(u'\\'); }))
        m_destinationFolder += u'\\';
    return true;
}

bool DestinationRun::confirmTarget(bool ask)
{
    m_targetPath = m_destinationFolder + m_fileName;
    m_answer = Answer::Yes;
    if (ask && m_style.guard([&] { return FileExists(m_files, m_targetPath); })) {
        m_style.step([&] {
            platform::MessageBox box;
            box.text = m_targetPath + QStringLiteral(" already exists!\n\r\n\rDo you want to replace it?");
            box.title = common::kMessageTitle;
            box.icon = Icon::Exclamation;
            box.buttons = platform::Buttons::YesNo;
            box.defaultButton = 0;
            m_answer = m_services.dialogs.messageBox(box);
        });
    }
    return m_answer == Answer::Yes;
}

void DestinationRun::unload()
{
    m_progress.reset();
    m_chooser.reset();
}

// WrittenFiles -----------------------------------------------------------------------------------------------

QString WrittenFiles::key(const QString& path) const
{
    // The native path: names resolve regardless of letter case, so two spellings of one file meet here.
    try {
        return m_files.toNative(path);
    } catch (const Error&) {
        return path;
    }
}

void WrittenFiles::add(const QString& path)
{
    m_paths.insert(key(path));
}

void WrittenFiles::remove(const QString& path)
{
    m_paths.remove(key(path));
}

bool WrittenFiles::contains(const QString& path) const
{
    return m_paths.contains(key(path));
}

} // namespace plateset
