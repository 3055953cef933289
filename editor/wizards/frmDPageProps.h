// The datapage properties dialog: name, description, address, identity and
// dates, output database name and the derived-names switch of one datapage,
// edited in memory; Apply and OK write them and refresh the editor's tree,
// Cancel (also Esc and the close box) writes nothing.
#pragma once

#include <QDialog>
#include <memory>

class IEditorHost;
class IUiDataPage;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

class frmDPageProps : public QDialog {
    Q_OBJECT
public:
    frmDPageProps(IEditorHost& host, std::shared_ptr<IUiDataPage> dpage, QWidget* owner = nullptr);
    ~frmDPageProps() override;

    void setIsDirty(bool v);
    bool isDirty() const { return isDirty_; }
    void cmdApply_Click();
    void cmdOK_Click();
    void cmdCancel_Click();

protected:
    void reject() override;

private:
    void Form_Load();
    void writeAll();

    IEditorHost& host_;
    std::shared_ptr<IUiDataPage> dpage_;
    bool isDirty_ = false;
    QTabWidget* tabs_;
    QLineEdit* txtDPageName_;
    QPlainTextEdit* txtDescription_;
    QLabel* lblIDVal_;
    QPlainTextEdit* txtURLVal_;
    QLabel* lblCreatedVal_;
    QLabel* lblModifiedVal_;
    QLineEdit* txtDBName_;
    QCheckBox* chkCalcObjNames_;
    QPushButton* cmdOK_;
    QPushButton* cmdCancel_;
    QPushButton* cmdApply_;
};
