/*
 * Ties a window's closing to its run and its hold on the host. The close button, Escape in a
 * dialog and the window frame all lead to closing(), which refuses while isBusy() and otherwise
 * releases the host, calls unloading() and accepts.
 */
#include "toolwindow.h"

#include "errorstyle.h"

#include <QCloseEvent>

namespace velmora::common {

ToolWindowCore::ToolWindowCore(QWidget& window, const Services& services, ClosePolicy policy)
    : m_services(services)
    , m_window(window)
    , m_policy(std::move(policy))
{
}

ToolWindowCore::~ToolWindowCore()
{
    // A window destroyed without a close (a test, a program that ends in an error report) still lets go.
    releaseHost();
}

void ToolWindowCore::holdHost(HostSession session)
{
    // Releasing first drops an earlier session catalog before application; plain assignment would
    // replace the application first.
    releaseHost();
    m_application = std::move(session.application);
    m_catalog = std::move(session.catalog);
}

void ToolWindowCore::releaseHost()
{
    // A repeated call, as from the destructor after a close, returns here, so m_releases counts
    // each hold once.
    if (!holdsHost())
        return;
    m_catalog = {};
    m_application = {};
    ++m_releases;
}

void ToolWindowCore::closeClicked()
{
    if (m_policy.closeButtonStops && isBusy()) {
        requestStop();
        return;
    }
    m_window.close();
}

void ToolWindowCore::closing(QCloseEvent* event)
{
    if (isBusy()) {
        event->ignore();
        switch (m_policy.whileBusy) {
        case WhileBusy::Refuse:
            break;
        case WhileBusy::RefuseWithNotice:
            notify(m_services.dialogs, m_policy.notice, platform::Icon::Information, &m_window);
            break;
        // The close is still refused: the stop is only requested, and the window stays.
        case WhileBusy::StopRun:
            requestStop();
            break;
        }
        return;
    }
    // unloading() runs with the host already let go.
    releaseHost();
    unloading();
    event->accept();
}

ToolDialog::ToolDialog(const Services& services, ClosePolicy policy, QWidget* parent)
    : QDialog(parent)
    , ToolWindowCore(*this, services, std::move(policy))
{
}

ToolDialog::~ToolDialog() = default;

void ToolDialog::closeEvent(QCloseEvent* event)
{
    closing(event);
}

void ToolDialog::reject()
{
    // Sends Escape through closeEvent(), so a busy dialog refuses it too.
    close();
}

ToolWindow::ToolWindow(const Services& services, ClosePolicy policy, QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags)
    , ToolWindowCore(*this, services, std::move(policy))
{
}

ToolWindow::~ToolWindow() = default;

void ToolWindow::closeEvent(QCloseEvent* event)
{
    closing(event);
}

} // namespace velmora::common
