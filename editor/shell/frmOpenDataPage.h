// The datapage chooser: every stored datapage in a read-only grid; OK, a
// double click or Enter on a selected row chooses the active row, Cancel,
// Esc and the close box choose nothing. The grid's popup (right button only)
// and the Delete key delete the active row's datapage after a question; Copy
// stores a copy under a default name. Column layout persists in "2.layout"
// under the data root. Each use is a fresh dialog (COpenDpageDialog).
#pragma once

#include <QDialog>
#include <QStringList>

class QMenu;
class QPushButton;
class QTableView;
class RecordsetModel;

class frmOpenDataPage : public QDialog {
    Q_OBJECT
public:
    explicit frmOpenDataPage(QWidget* owner = nullptr);
    ~frmOpenDataPage() override;

    QString DataPageId() const { return dataPageId_; }
    bool SelectionMade() const { return selectionMade_; }
    // Ids of the datapages this dialog deleted.
    QStringList deletedIds() const { return deleted_; }

    void LoadDPageGrid();
    static QString MyLayoutFile();
    void DeleteDPage(const QString& DPageId);
    void CopyDPage(const QString& DPageId);

    // The active row's datapage id; raises when there is no active row.
    QString activeId() const;
    bool hasSelectedRow() const;

    // User commands (the buttons, keys and menu items call these).
    void clickOK();
    void clickCancel();
    void menuDelete();
    void menuCopy();

    QTableView* grid() const { return grid_; }
    QMenu* mnuDatapage() const { return menu_; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    void saveLayout();
    void loadLayout();

    QTableView* grid_ = nullptr;
    RecordsetModel* model_ = nullptr;  // owned by the dialog; replaced on reload
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QMenu* menu_ = nullptr;
    QString dataPageId_;
    bool selectionMade_ = false;
    QStringList deleted_;
};
