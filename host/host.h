#pragma once

#include "automation/dispatch.h"
#include "platform/files.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace velmora::host {

class CatalogStore;
class HostModel;

// The host stand-in: catalogs in SQLite files, the automation objects over them, and the state folder
// that keeps the open catalogs (front first) and the cataloging options across restarts.
//
//     Host host(stateDir);                  // reopens what the state folder lists
//     endpoint = Endpoint([&] { return host.application(); });
//     ...
//     host.closeAll();                      // commits everything; at shutdown
//
// Everything runs on the thread that made the Host, which needs an event loop for batched commits
// (SaveChangesImmediately off) and a QGuiApplication for the clipboard members.
class Host : public QObject
{
    Q_OBJECT
public:
    // Files come through the drive map that $VELMORA_DRIVES names.
    explicit Host(QString stateDir, QObject* parent = nullptr);
    Host(QString stateDir, platform::Files files, QObject* parent = nullptr);
    ~Host() override;

    // A new Application object over this host (the endpoint's root factory).
    automation::DispatchPtr application();

    // Native paths. Both bring the catalog to the front; errors as automation::Error with a message
    // that names the file.
    void openCatalog(const QString& path);
    void createCatalog(const QString& path);
    // Commits and closes every catalog. Calls on objects handed out before then raise 462.
    void closeAll();

    // Catalogs listed in the state folder that could not be reopened, one message each.
    QStringList restoreProblems() const;

    // Called (besides quitRequested) when a client calls Application.Quit.
    void setQuitHandler(std::function<void()> handler);

    // The model under the objects, for in-process tests and builders.
    HostModel& model();
    std::shared_ptr<CatalogStore> frontCatalog() const;

signals:
    void quitRequested();

private:
    std::shared_ptr<HostModel> m_model;
    std::function<void()> m_quitHandler;
};

} // namespace velmora::host
