// Where a dataset's rows go: five kinds of output store (Excel workbook,
// the own server, an SQLite file, MySQL, any connection string), each shown
// as its own arrangement of one connection-string box, one file (or
// database name) box and the buttons that fill them, plus the output table
// name with the datapage's naming rule. Shared by the dataset dialog and the
// dataset wizard, which differ in texts and in how a stored string is read.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class DestinationChooser : public QWidget {
    Q_OBJECT
public:
    enum class Mode { Dialog, Wizard };
    enum class Kind { Excel, Local, SQLiteFile, MySql, Raw };

    static const QString kBadLocalName;
    static const QString kRulesCatalogRefusal;
    // How to write into a sheet of one's own, shown under the table box of a workbook.
    static const QString kOwnSheetNote;

    DestinationChooser(Mode mode, const QString& windowName, QWidget* parent = nullptr);

    // The kind a stored string opens in (by the store resolver's kind).
    static Kind classifyStored(const QString& cnStr, Mode mode);
    // The default workbook of a new dataset: folder option (or the data
    // root) and the dataset name made safe as a file name.
    static QString defaultDestination(const QString& folderOption, const QString& entityName);
    // Letters, digits and "_", at most 128 (empty allowed while typing).
    static bool localNameAllowed(const QString& name);

    // Whether table names follow the naming rule (read at every change).
    void setNameRule(std::function<bool()> calcObjNames) { calcObjNames_ = std::move(calcObjNames); }

    // The dialog's load: the stored string into the box, then its kind's view.
    void loadDialog(const QString& stored);
    // The wizard's view choice over the (possibly new) stored string.
    void loadWizard(const QString& stored);

    void ShowSQLView();
    void ShowAccessView();
    void ShowExcelView();
    void ShowMySQLView();
    void ShowCnStrView();
    Kind selectedKind() const;
    void select(Kind kind);

    QString connectionString() const;
    void setConnectionString(const QString& cnStr);
    QString fileText() const;
    QString tableName() const;
    // Fills the table box without the naming rule.
    void setTableNameRaw(const QString& name);
    // Runs the naming rule once over the table box.
    void applyTableRule();
    // Why the chosen store may not be written ("" when it may): a local
    // database name breaking the rule or naming the rules catalog, or a
    // file store whose box is empty.
    QString storeRefusal() const;

    QLineEdit* txtCnStr() const { return txtCnStr_; }
    QLineEdit* txtExcelFileName() const { return txtExcelFileName_; }
    QLineEdit* txtTblName() const { return txtTblName_; }

    // An SQLite file or a workbook: the box names the store's file.
    bool fileStoreChosen() const;

signals:
    void cnStrChanged();
    void kindChanged();
    void tableChanged();

private:
    // Which of the destination boxes and buttons a view shows.
    struct ViewRow {
        bool cnStr, file, open, dbConn, mySql, ownSheetNote;
    };
    void applyRow(const ViewRow& r);
    void showView(Kind kind);
    void browse();
    void build();
    void buildMySql();
    void fileChanged();
    void fileTyped();
    void tableChangedByUser();
    QString rulesCnStr() const;
    QByteArray label(const QString& procedure) const;

    Mode mode_;
    QString windowName_;
    std::function<bool()> calcObjNames_;
    bool ruleSuspended_ = false;
    QString lastChosen_;
    QRadioButton* optExcelFile_;
    QRadioButton* optTallowindDB_;
    QRadioButton* optAccessDB_;
    QRadioButton* optMySQL_;
    QRadioButton* optCnStr_;
    QLabel* lblCnStr_;
    QLineEdit* txtCnStr_;
    QLineEdit* txtExcelFileName_;
    QPushButton* cmdOpenExcelFile_;
    QPushButton* cmdDBConn_;
    QPushButton* cmdMySQL_;
    QLabel* lblCnStrNote_;
    QLabel* lblTblNameInstruction_;
    QLabel* lblTblName_;
    QLineEdit* txtTblName_;
    QLabel* lblOwnSheetNote_;  // under the table box, in the workbook view only
};
