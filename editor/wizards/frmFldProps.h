// The field properties dialog: display name, sample value, position, the
// optional flag, the output column (name, length, key), the column filter
// with its parameter, and the tags (tuned by slider or typed by hand) of one
// field, edited in memory; Apply and OK write them and refresh the editor's
// tree, Cancel (also Esc and the close box) puts the tags back.
#pragma once

#include <QStringList>
#include <memory>

#include "editor/wizards/PropsDialog.h"

class IUiAttrib;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class TagTuningWidget;

class frmFldProps : public PropsDialog {
    Q_OBJECT
public:
    // The filter rows: display text and keyword.
    static const QList<QPair<QString, QString>>& filterRows();

    frmFldProps(IEditorHost& host, std::shared_ptr<IUiAttrib> attrib, QWidget* owner = nullptr);
    ~frmFldProps() override;

    TagTuningWidget& tags() const { return *tags_; }
    void SetEditModeManual();
    void SetEditModeAuto();

private:
    void Form_Load();
    void ConfigColTypeParam();
    QString GetComboSelectedValue() const;
    void SelectComboItem(const QString& value);
    void txtColName_Change();
    void writeAll() override;
    // Apply keeps what was written as what Cancel returns to.
    void applied() override;
    // Cancel puts the tags back as they were when loaded or last applied.
    void cancelled() override;

    std::shared_ptr<IUiAttrib> attrib_;
    bool loading_ = false;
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
};
