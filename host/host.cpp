/*
 * Gives its owner one object through which to run the catalogs: it builds the shared model,
 * connects the model's quit request to a signal and an optional callback, and restores the saved
 * catalogs before the constructor ends. The catalog methods forward to the model. Destruction
 * closes what is still open.
 */
#include "host.h"

#include "catalogstore.h"
#include "hostmodel.h"
#include "objects.h"

#include "automation/error.h"

namespace velmora::host {

Host::Host(QString stateDir, QObject* parent)
    : Host(std::move(stateDir), platform::Files::fromEnvironment(), parent)
{
}

Host::Host(QString stateDir, platform::Files files, QObject* parent)
    : QObject(parent)
    , m_model(std::make_shared<HostModel>(std::move(stateDir), std::move(files)))
{
    m_model->quitHandler = [this] {
        emit quitRequested();
        if (m_quitHandler)
            m_quitHandler();
    };
    m_model->restore();
}

Host::~Host()
{
    // The handler captures this Host, so it is cleared first; the model is held through a shared
    // pointer and need not end with the Host.
    m_model->quitHandler = nullptr;
    try {
        m_model->closeAll();
    } catch (const automation::Error& e) {
        qWarning("velmora: %s", qPrintable(e.description()));
    }
}

automation::DispatchPtr Host::application()
{
    return std::make_shared<ApplicationObject>(m_model);
}

void Host::openCatalog(const QString& path)
{
    m_model->openCatalog(path);
}

void Host::createCatalog(const QString& path)
{
    m_model->createCatalog(path);
}

void Host::closeAll()
{
    m_model->closeAll();
}

QStringList Host::restoreProblems() const
{
    return m_model->restoreProblems();
}

void Host::setQuitHandler(std::function<void()> handler)
{
    m_quitHandler = std::move(handler);
}

HostModel& Host::model()
{
    return *m_model;
}

std::shared_ptr<CatalogStore> Host::frontCatalog() const
{
    return m_model->front();
}

} // namespace velmora::host
