/*
 * Hands serve() a factory that builds and shows the catalog window for the host it is given, then
 * passes on its ownership.
 */
#include "runwindow.h"

#include "catalogwindow.h"

namespace velmora::host {

int runWindow(const QString& runtimeBase, const ServeOptions& options)
{
    return serve(QStringLiteral("window"), runtimeBase, options, [runtimeBase](Host& host) -> std::unique_ptr<QObject> {
        auto window = std::make_unique<CatalogWindow>(host, runtimeBase);
        window->show();
        return window;
    });
}

} // namespace velmora::host
