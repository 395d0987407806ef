#pragma once

#include "common/hostobjects.h"
#include "common/services.h"
#include "common/toolwindow.h"

#include <QImage>

#include <chrono>

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QTimer;

namespace satellite {

class PictureBox;

// A companion window that shows, every two seconds, the front catalog's name and the first selected record's
// name, thumbnail, notes and categories. It only reads; it never shows a box.
class frmMain : public velmora::common::ToolWindow
{
    Q_OBJECT
public:
    explicit frmMain(const velmora::common::Services& services, QWidget* parent = nullptr);
    ~frmMain() override;

    // Shows the window and starts the timer; the first tick comes one interval later.
    bool load();

    // How long one host call of a tick may take before the host counts as unreachable.
    static constexpr std::chrono::milliseconds kCallDeadline { 1500 };
    static constexpr int kTickInterval = 2000;

    QLabel* Label3;
    QLabel* laCatalog;
    QLabel* Label5;
    QLabel* laRecord;
    PictureBox* Thumbnail;
    QLabel* Label1;
    QListWidget* lbCategories;
    QLabel* Label2;
    QPlainTextEdit* edNotes;
    QTimer* Timer;

public slots:
    void Timer_Timer();

protected:
    // The ticks end with the window, and the record it showed is let go with the host session.
    void unloading() override;

private:
    void showEmpty(const QString& recordText);

    // Replaced on every tick (with the session's Application and Catalog), released when the window goes.
    velmora::common::Record m_record;
    QImage m_picture;
    qint32 m_categoryCount = 0;
    qint32 m_categoryIndex = 0;
};

} // namespace satellite
