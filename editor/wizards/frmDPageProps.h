// The datapage properties dialog: name, description, address, identity and
// dates, output database name and the derived-names switch of one datapage,
// edited in memory; Apply and OK write them and refresh the editor's tree,
// Cancel (also Esc and the close box) writes nothing.
#pragma once

#include "editor/wizards/PropsDialog.h"
#include <memory>

class IUiDataPage;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

class frmDPageProps : public PropsDialog {
    Q_OBJECT
public:
    frmDPageProps(IEditorHost& host, std::shared_ptr<IUiDataPage> dpage, QWidget* owner = nullptr);
    ~frmDPageProps() override;

private:
    void Form_Load();
    void writeAll() override;

    std::shared_ptr<IUiDataPage> dpage_;
    QLineEdit* txtDPageName_;
    QPlainTextEdit* txtDescription_;
    QLabel* lblIDVal_;
    QPlainTextEdit* txtURLVal_;
    QLabel* lblCreatedVal_;
    QLabel* lblModifiedVal_;
    QLineEdit* txtDBName_;
    QCheckBox* chkCalcObjNames_;
};
