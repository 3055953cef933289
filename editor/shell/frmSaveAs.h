// The Save As dialog: a new name and description for the datapage being
// edited. OK (the default button) refuses an empty name, else stores the
// datapage as a new one and refreshes the tree; Cancel and the close box
// change nothing; Esc does nothing.
#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

class frmSaveAs : public QDialog {
    Q_OBJECT
public:
    static const QString kEmptyName;

    explicit frmSaveAs(QWidget* owner = nullptr);

    QLineEdit* txtDPageName() const { return name_; }
    QLineEdit* txtDescription() const { return description_; }
    void clickOK();
    void clickCancel();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void reject() override;

private:
    QLineEdit* name_ = nullptr;
    QLineEdit* description_ = nullptr;
    bool closing_ = false;
};
