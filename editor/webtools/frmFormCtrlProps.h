// The properties of one web form control, for display only: name, kind,
// maximum length, value (a list's options with the selected one marked),
// the control's two submit-statement fragments and its HTML.
#pragma once

#include <QDialog>
#include <memory>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTabWidget;
class WebCtrl;

class frmFormCtrlProps : public QDialog {
    Q_OBJECT
public:
    explicit frmFormCtrlProps(QWidget* owner = nullptr);

    // Fills the dialog from the control (nothing for a null control).
    void setWebCtrl(std::shared_ptr<WebCtrl> ctrl);
    std::shared_ptr<WebCtrl> webCtrl() const { return ctrl_; }
    // The option lines of a list: "text: key", " (Selected)" on the key equal
    // to the value, each ending CR LF; "" without options.
    QString PopulateOptions();

private:
    void load();

    std::shared_ptr<WebCtrl> ctrl_;
    QLineEdit* txtName_;
    QLabel* lblCtrlType_;
    QLabel* lblMaxLen_;
    QPlainTextEdit* txtValue_;
    QPlainTextEdit* rtbQueryParm_;
    QPlainTextEdit* rtbXMLParm_;
    QPlainTextEdit* rtbSource_;
};
