#include "runwindow.h"

#include "catalogwindow.h"

#include "host/serve.h"

namespace velmora::host {

int runWindow(const QString& runtimeBase, const QStringList& args)
{
    return serve(runtimeBase, args, [runtimeBase](Host& host) -> std::unique_ptr<QObject> {
        auto window = std::make_unique<CatalogWindow>(host, runtimeBase);
        window->show();
        return window;
    });
}

} // namespace velmora::host
