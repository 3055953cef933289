// The dataset properties dialog: name and description, occurrence count and
// initialization string, the output store and table, automatic column
// sizes and the metadata columns of one dataset, edited in memory; Apply
// and OK write them and refresh the editor's tree, Cancel (also Esc and the
// close box) writes nothing. Recalculating the count writes at once.
#pragma once

#include <QDialog>
#include <memory>

class DestinationChooser;
class HotLink;
class IEditorHost;
class IUiEntity;
class MetadataColumnsWidget;
class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

class frmiTblProps : public QDialog {
    Q_OBJECT
public:
    frmiTblProps(IEditorHost& host, std::shared_ptr<IUiEntity> ent, QWidget* owner = nullptr);
    ~frmiTblProps() override;

    void setIsDirty(bool v);
    bool isDirty() const { return isDirty_; }
    DestinationChooser& chooser() const { return *chooser_; }
    MetadataColumnsWidget& metadata() const { return *metadata_; }
    void RecalcOccurCt();
    void cmdApply_Click();
    void cmdOK_Click();
    void cmdCancel_Click();

protected:
    void reject() override;

private:
    void Form_Load();
    void writeAll();
    // Shows the refusal of a local database name; true when there was one.
    bool refused() const;

    IEditorHost& host_;
    std::shared_ptr<IUiEntity> ent_;
    bool isDirty_ = false;
    QTabWidget* tabs_;
    QLineEdit* txtName_;
    QLineEdit* txtDescription_;
    QLineEdit* txtOccurCount_;
    QPushButton* cmdRecalcOccurCt_;
    QPlainTextEdit* txtInitStr_;
    HotLink* lnkEditInitStr_;
    DestinationChooser* chooser_;
    QCheckBox* chkAutoCalcColSize_;
    MetadataColumnsWidget* metadata_;
    QPushButton* cmdOK_;
    QPushButton* cmdCancel_;
    QPushButton* cmdApply_;
};
