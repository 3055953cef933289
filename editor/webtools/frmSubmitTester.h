// "Form Submission Testing": one form submit statement, edited in a coloured
// box and tested. A POST form's statement is sent asynchronously through the
// window's own HTTP client and the answer is saved under the string-file
// folder ("FormTest", only the latest result kept) and opened on the desktop;
// a GET form's statement is handed to the desktop browser. Hiding the window
// releases the client, so a late answer does nothing.
#pragma once

#include <QDialog>
#include <memory>

class HotLink;
class HttpClient;
class ResponseWebForm;
class StatementBox;

class frmSubmitTester : public QDialog {
    Q_OBJECT
public:
    explicit frmSubmitTester(QWidget* owner = nullptr);
    ~frmSubmitTester() override;

    // Set by the caller before the window is shown.
    void setWebForm(std::shared_ptr<ResponseWebForm> form);
    void setText(const QString& text);
    void setShowSave(bool show);
    // The statement saved with "Save Statement"; "" otherwise.
    QString OutText() const;

    StatementBox& statementBox() const { return *rtbSubmitStatement_; }
    // The window's client (none once the window was hidden).
    std::shared_ptr<HttpClient> client() const { return m_Http; }

    // The four links, as a click on each does it.
    void clickTest();
    void clickCancel();
    void clickSave();
    void clickAdvanced();

    void reject() override;

    static QString userAgent() { return QStringLiteral("Internet Explorer 6 (MSIE 6; Windows XP)"); }

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void load();
    void makeClient();
    void releaseClient();
    void SubmitFormStatement();
    void ShowSubmitResults();
    void onComplete(const QString& ErrorMsg);

    std::shared_ptr<ResponseWebForm> form_;
    std::shared_ptr<HttpClient> m_Http;
    QString text_;
    QString outText_;
    bool showSave_ = false;
    bool loaded_ = false;
    StatementBox* rtbSubmitStatement_ = nullptr;
    HotLink* lnkTest_ = nullptr;
    HotLink* lnkCancel_ = nullptr;
    HotLink* lnkSave_ = nullptr;
    HotLink* lnkAdvanced_ = nullptr;
};
