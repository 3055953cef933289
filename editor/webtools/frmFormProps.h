// One web form of the explored page: id, action, method, HTML, and its two
// submit templates in coloured, editable boxes (a scratch area; nothing is
// written back to the form). The dialog holds the form and the form's page,
// since a form only weakly refers to its page.
#pragma once

#include <QDialog>
#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class HotLink;
class ResponseWebForm;
class StatementBox;
class WebPage;

class frmFormProps : public QDialog {
    Q_OBJECT
public:
    // Opens the submit tester on a statement; returns the saved one, or "" when none was saved.
    using Tester = std::function<QString(QWidget* owner, std::shared_ptr<ResponseWebForm> form, const QString& text)>;

    explicit frmFormProps(QWidget* owner = nullptr);

    void setWebForm(std::shared_ptr<ResponseWebForm> form);
    std::shared_ptr<ResponseWebForm> webForm() const { return form_; }
    // Without a tester the Test links are hidden; a new dialog has submitTester().
    void setTester(Tester tester);
    // The submit tester window, modal over the owner, with "Save Statement".
    static Tester submitTester();

    // The statement saved in the tester, or text itself when none was saved.
    QString ShowTestForm(const QString& text);

    StatementBox& queryBox() const { return *rtbQueryParm_; }
    StatementBox& xmlBox() const { return *rtbXMLParm_; }

private:
    void load();

    std::shared_ptr<ResponseWebForm> form_;
    std::shared_ptr<WebPage> page_;
    Tester tester_;
    QLineEdit* txtName_;
    QPlainTextEdit* txtAction_;
    QLabel* lblMethod_;
    StatementBox* rtbXMLParm_;
    StatementBox* rtbQueryParm_;
    QPlainTextEdit* rtbSource_;
    HotLink* lnkTestXML_;
    HotLink* lnkTestQuery_;
};
