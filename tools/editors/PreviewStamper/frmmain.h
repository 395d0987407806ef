#pragma once

#include "common/hostobjects.h"
#include "common/services.h"
#include "common/toolwindow.h"

#include <QImage>

#include <optional>

class QLabel;
class QPushButton;

namespace previewstamper {

// Makes one picture file the thumbnail of every record selected in the front catalog: the picture, loaded once at
// the size of the host's largest thumbnail, goes on the clipboard before each record, and the host pastes it in.
class frmMain : public velmora::common::ToolDialog
{
    Q_OBJECT
public:
    explicit frmMain(const velmora::common::Services& services, QWidget* parent = nullptr);
    ~frmMain() override;

    bool isRunning() const { return stampRunning; }
    // From the start of a run to its end: a run asked to stop is still running until it has stopped.
    bool isBusy() const override { return m_inRun; }
    // The open-file dialog as the last run set it up.
    const velmora::platform::FileDialog& commonDialog() const { return CommonDialog1; }

    QLabel* lblDescription;
    QLabel* lblMessage;
    QPushButton* cmdAssignThumbnail;
    QPushButton* cmdCancel;

public slots:
    void cmdAssignThumbnail_Click();
    void cmdCancel_Click();

protected:
    // Whatever closes the window during a run asks it to stop after the current record; the window stays.
    void requestStop() override { stampRunning = false; }

private:
    // Loads the picture file; on failure says so and gives false, with thumbnailPicture left empty.
    bool loadPicture();
    void stampRecord(const velmora::common::Record& record, qint32 index);
    void noteFailure(qint32 index, const velmora::automation::Error& error);
    void noteFailure(qint32 index, const QString& why);
    // What the person had on the clipboard before the run borrowed it, given back when the run ends unless the
    // person copied something new meanwhile.
    void keepPersonsClipboard();
    void givePersonsClipboardBack();
    void reportFailures(qint32 selected);

    velmora::platform::FileDialog CommonDialog1;
    QString m_fileName;

    bool stampRunning = false;
    bool m_inRun = false;
    qint32 assignedCount = 0;
    QImage thumbnailPicture;
    std::optional<velmora::platform::ClipboardContents> m_keptClipboard;
    bool m_clipboardBorrowed = false; // the run has put the picture on the clipboard

    // Records of the current run that did not get the picture, and why the first one did not.
    qint32 m_missedCount = 0;
    QString m_firstMiss;
};

} // namespace previewstamper
