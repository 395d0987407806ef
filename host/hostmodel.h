#pragma once

#include "automation/variant.h"
#include "platform/files.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace velmora::host {

class CatalogStore;

// What the host holds as a whole: the open catalogs in their order (the front one first), the cataloging
// options, the files it reaches through the drive map, and the state folder that keeps the first two
// across restarts. The automation objects share it; once the Host shuts down, calls on them raise 462.
class HostModel
{
public:
    HostModel(QString stateDir, platform::Files files);
    ~HostModel();
    HostModel(const HostModel&) = delete;
    HostModel& operator=(const HostModel&) = delete;

    const QString& stateDir() const { return m_stateDir; }
    const platform::Files& files() const { return m_files; }

    // Reopens the catalogs the state folder lists. One that cannot be opened any more is left out of the
    // list; restoreProblems() says which and why.
    void restore();
    const QStringList& restoreProblems() const { return m_restoreProblems; }

    const std::vector<std::shared_ptr<CatalogStore>>& catalogs() const;
    // Raises herr::NoCatalogOpen when there is none.
    std::shared_ptr<CatalogStore> front() const;
    // Both bring the catalog to the front. Opening a catalog that is open already just brings it there.
    std::shared_ptr<CatalogStore> openCatalog(const QString& nativePath);
    std::shared_ptr<CatalogStore> createCatalog(const QString& nativePath);
    // By path first (a native path, made absolute), then by name regardless of case, front to back.
    // Raises 9 naming the text when no open catalog answers to it.
    std::shared_ptr<CatalogStore> findCatalog(const QString& nameOrPath) const;
    void closeCatalog(const QString& nameOrPath);
    void bringToFront(const QString& nameOrPath);
    // Commits and closes every catalog; the state folder keeps the list for the next start.
    void closeAll();
    bool isShutDown() const { return m_shutDown; }
    void requireRunning() const;
    QJsonArray catalogsJson() const;

    // The cataloging options (settings.h), kept in the state folder.
    automation::Variant option(const QString& name) const;
    void setOption(const QString& name, const automation::Variant& value);
    QJsonObject optionsJson() const;

    // How long a catalog that batches its changes waits before it commits them.
    void setBatchInterval(int msec);

    void requestQuit();
    std::function<void()> quitHandler;

private:
    std::shared_ptr<CatalogStore> adopt(std::shared_ptr<CatalogStore> store);
    void saveCatalogList() const;
    void saveCatalogListOrUndo(const std::function<void()>& undo);
    void saveOptions() const;
    void loadOptions();

    QString m_stateDir;
    platform::Files m_files;
    std::vector<std::shared_ptr<CatalogStore>> m_catalogs;
    QHash<QString, automation::Variant> m_options; // by case-folded name
    QStringList m_restoreProblems;
    int m_batchInterval = 2000;
    bool m_shutDown = false;
};

} // namespace velmora::host
