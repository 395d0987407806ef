#pragma once

// The shape every tool window shares: it holds the host session for its span (its life, or one command), and it
// owns how the window closes. Closing, by the close box, by Esc in a dialog or by the Close button, goes through
// one place; while a run goes on it does what the tool declared; when the window unloads, the host objects are
// released, once. The tool says only whether it is busy and how its run is asked to stop.
//
//     class frmMain : public velmora::common::ToolDialog
//     {
//     public:
//         explicit frmMain(const Services& services)
//             : ToolDialog(services, { .whileBusy = WhileBusy::StopRun, .closeButtonStops = true })
//         {
//             connect(cmdCancel, &QPushButton::clicked, this, [this] { closeClicked(); });
//         }
//         bool isBusy() const override { return m_running; }
//     protected:
//         void requestStop() override { m_stop = true; }
//     };

#include "hostobjects.h"
#include "prologue.h"
#include "services.h"

#include <QDialog>
#include <QString>
#include <QWidget>

class QCloseEvent;

namespace velmora::common {

// What a close does while the tool is busy: the window stays in every case, and the run either goes on unasked,
// goes on with a notice saying why the window stays, or is asked to stop.
enum class WhileBusy { Refuse, RefuseWithNotice, StopRun };

struct ClosePolicy
{
    // For the close box and Esc, and for the Close button where it does not stop the run.
    WhileBusy whileBusy = WhileBusy::Refuse;
    // The notice of RefuseWithNotice: information icon, OK, titled "Velmora".
    QString notice = {};
    // True: the Close button asks a running run to stop and leaves the window open. False: it closes the window
    // as the close box does.
    bool closeButtonStops = false;
};

// The part of a tool window that is the same whatever Qt class the window is. Not used on its own: a window is a
// ToolDialog or a ToolWindow.
class ToolWindowCore
{
public:
    virtual ~ToolWindowCore();
    ToolWindowCore(const ToolWindowCore&) = delete;
    ToolWindowCore& operator=(const ToolWindowCore&) = delete;

    // Whether a run is going on now. A tool without long runs keeps the default.
    virtual bool isBusy() const { return false; }

    const ClosePolicy& closePolicy() const { return m_policy; }
    // Whether the window holds a host session now.
    bool holdsHost() const { return !m_application.isNothing() || !m_catalog.isNothing(); }
    // How many times the window let go of a session it held.
    int hostReleases() const { return m_releases; }

    // The Close button: a stop request while busy, when the tool's Close stops its run; a close otherwise.
    void closeClicked();

protected:
    ToolWindowCore(QWidget& window, const Services& services, ClosePolicy policy);

    // Asks the running run to stop at its next check. Called only while isBusy().
    virtual void requestStop() { }
    // What else the window lets go when it unloads, after the host objects (a timer, a picture).
    virtual void unloading() { }

    // Takes the session of a prologue that got through: Application and front Catalog, until releaseHost() or the
    // window's unload. A session held before is released first.
    void holdHost(HostSession session);
    // Lets go of the catalog, then the Application. Nothing happens when nothing is held.
    void releaseHost();

    // The window's close event: refused as declared while busy, otherwise the unload.
    void closing(QCloseEvent* event);

    velmora::common::Services m_services;
    // The host session as window variables, set by holdHost; the tool may also build them step by step.
    Application m_application;
    Catalog m_catalog;

private:
    QWidget& m_window;
    ClosePolicy m_policy;
    int m_releases = 0;
};

// A tool window with a dialog's border and keys: Esc closes it as its close box does.
class ToolDialog : public QDialog, public ToolWindowCore
{
    Q_OBJECT
public:
    explicit ToolDialog(const Services& services, ClosePolicy policy = {}, QWidget* parent = nullptr);
    ~ToolDialog() override;

protected:
    void closeEvent(QCloseEvent* event) final;
    // Esc: a close, with everything a close does (never the dialog's plain hide, which would skip the unload).
    void reject() final;
};

// A tool window with a main window's border (minimize box, often resizable); Esc does nothing in it.
class ToolWindow : public QWidget, public ToolWindowCore
{
    Q_OBJECT
public:
    explicit ToolWindow(const Services& services, ClosePolicy policy = {}, QWidget* parent = nullptr,
        Qt::WindowFlags flags = Qt::Window);
    ~ToolWindow() override;

protected:
    void closeEvent(QCloseEvent* event) final;
};

} // namespace velmora::common
