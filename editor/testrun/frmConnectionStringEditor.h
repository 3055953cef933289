// The connection builder: the user picks a kind of store (local database,
// SQLite file, workbook, MySQL, a hand-made string or a saved connection)
// and gets its connection string back. Reached through DLink; the caller
// reads ConnectionString() after exec(), and Cancel or the close box give the
// entry string back.
#pragma once

#include <QDialog>
#include <functional>

#include "editor/testrun/DLink.h"
#include "editor/testrun/SavedConnections.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class frmConnectionStringEditor : public QDialog {
    Q_OBJECT
public:
    // Replaceable steps that open further modal dialogs, so tests can script
    // them. editCnStr defaults to DLink::EditCnStr; buildMySql shows the
    // MySQL dialog and returns false when it was cancelled.
    using EditHook = std::function<QString(const QString& cnStr, QWidget* owner)>;
    using MySqlHook = std::function<bool(QString& cnStr, QWidget* owner)>;

    explicit frmConnectionStringEditor(QWidget* owner = nullptr, StorePurpose purpose = StorePurpose::Any);

    QString ConnectionString() const { return connectionString_; }
    // Also keeps the entry string, which Cancel restores; then loads the dialog.
    void setConnectionString(const QString& cnStr);

    void setEditHook(EditHook hook) { editHook_ = std::move(hook); }
    void setMySqlHook(MySqlHook hook) { mySqlHook_ = std::move(hook); }

    void ShowCnStrView();
    void ShowExcelView();
    void ShowMySQLView();
    void ShowSQLView();
    void ShowAccessView();
    void ShowSavedConnectionView();

    void LoadStoredConnections();
    void SaveStoredConnections();
    bool SelectComboItem(const QString& value);
    QString GetComboSelectedValue() const;

    void cmdOK_Click();
    void cmdCancel_Click();
    void cmdOpenExcelFile_Click();
    void cmdDBConn_Click();
    void cmdMySQL_Click();
    void cmdSaveConnection_Click();
    void cmbSavedConnections_DeleteKey();

    static QString tipText();

protected:
    void reject() override;
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void loadFromConnectionString();
    void showInputRow(bool cnStr, bool dbConn, bool mySql, bool fileBox, bool picker, bool saved);
    void txtExcelFileName_Change();
    void fileTyped();
    void cmbSavedConnections_Change();
    // OK's checks of the file and local views; false (after a message) keeps
    // the dialog open.
    bool viewAcceptable();
    void fillCombo();

    StorePurpose purpose_;
    QString connectionString_;
    QString entryString_;
    QString lastPickedFile_;
    bool loading_ = false;
    bool centred_ = false;
    SavedConnections saved_;
    EditHook editHook_;
    MySqlHook mySqlHook_;

    QRadioButton* optExcelFile_;
    QRadioButton* optTallowindDB_;
    QRadioButton* optAccessDB_;
    QRadioButton* optMySQL_;
    QRadioButton* optCnStr_;
    QRadioButton* optSavedConnection_;
    QLabel* lblCnStr_;
    QLineEdit* txtCnStr_;
    QPushButton* cmdDBConn_;
    QPushButton* cmdMySQL_;
    QLineEdit* txtExcelFileName_;
    QPushButton* cmdOpenExcelFile_;
    QComboBox* cmbSavedConnections_;
    QLabel* lblCnStrNote_;
};
