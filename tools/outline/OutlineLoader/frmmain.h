#pragma once

#include "common/hostobjects.h"
#include "common/services.h"
#include "common/toolwindow.h"

#include <QElapsedTimer>

class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace outline {

// Turns a tab-indented text outline into a tree of categories in the front catalog, at the top level or
// under the one selected category.
class frmMain : public velmora::common::ToolDialog
{
    Q_OBJECT
public:
    explicit frmMain(const velmora::common::Services& services, QWidget* parent = nullptr);
    ~frmMain() override;

    bool importRunning() const { return m_importRunning; }
    // From the start of an import to its end: an import asked to stop is still running until it has stopped.
    bool isBusy() const override { return m_inImport; }

    QLabel* lblCategories;
    QRadioButton* opImportRoot;
    QRadioButton* opImportCategory;
    QPushButton* cmdStartImport;
    QPushButton* cmdCancel;
    QListWidget* list;

    // The depth of a line (its leading tabs), replacing the line by its name.
    static qint32 GetIndent(QString& theLine);

public slots:
    void cmdStartImport_Click();
    void cmdCancel_Click();

protected:
    // Close, the close box and Esc during an import: the builder returns at its next check, the categories made
    // so far stay, and the clean-up runs as after a finished import; the window stays.
    void requestStop() override { m_importRunning = false; }

private:
    void readInFile();
    // Fills the list with the lines read; lineAt gives a line back whole, also where the list shows it shortened.
    void showLines(const QStringList& lines);
    QString lineAt(qint32 index) const;
    void addNextLineToCategory(const velmora::common::Categories& actParentCategory, const qint32& theIndent);
    void letTheWindowBreathe();
    void cleanUp();

    QString m_fileName;
    bool m_importRunning = false;
    bool m_inImport = false;
    qint32 m_nextLineIndex = 0;
    QElapsedTimer m_breath;
};

} // namespace outline
