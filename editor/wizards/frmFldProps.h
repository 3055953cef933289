// The field properties dialog: display name, sample value, position, the
// optional flag, the output column (name, length, key), the column filter
// with its parameter, and the tags (tuned by slider or typed by hand) of one
// field, edited in memory; Apply and OK write them and refresh the editor's
// tree, Cancel (also Esc and the close box) puts the tags back.
#pragma once

#include <QDialog>
#include <QStringList>
#include <memory>

class IEditorHost;
class IUiAttrib;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class TagTuningWidget;

class frmFldProps : public QDialog {
    Q_OBJECT
public:
    // The filter rows: display text and keyword.
    static const QList<QPair<QString, QString>>& filterRows();

    frmFldProps(IEditorHost& host, std::shared_ptr<IUiAttrib> attrib, QWidget* owner = nullptr);
    ~frmFldProps() override;

    void setIsDirty(bool v);
    bool isDirty() const { return isDirty_; }
    TagTuningWidget& tags() const { return *tags_; }
    void cmdApply_Click();
    void cmdOK_Click();
    void cmdCancel_Click();
    void SetEditModeManual();
    void SetEditModeAuto();

protected:
    void reject() override;

private:
    void Form_Load();
    void ConfigColTypeParam();
    QString GetComboSelectedValue() const;
    void SelectComboItem(const QString& value);
    void txtColName_Change();
    void writeAll();

    IEditorHost& host_;
    std::shared_ptr<IUiAttrib> attrib_;
    bool isDirty_ = false;
    bool loading_ = false;
    QTabWidget* tabs_;
    QLineEdit* txtName_;
    QLineEdit* txtAttribText_;
    QLabel* lblStepVal_;
    QCheckBox* chkIsOptional_;
    QLineEdit* txtColName_;
    QLineEdit* txtColSize_;
    QCheckBox* chkIsPK_;
    QComboBox* cboColType_;
    QLabel* lblColTypeParm_;
    QLineEdit* txtColTypeParm_;
    TagTuningWidget* tags_;
    QCheckBox* chkEnableManual_;
    QLineEdit* txtManualStartTag_;
    QLineEdit* txtManualEndTag_;
    QLineEdit* txtManualStep_;
    QPushButton* cmdApply_;
    QPushButton* cmdCancel_;
    QPushButton* cmdOK_;
};
