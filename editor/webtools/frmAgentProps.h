// How an HTTP client presents itself: user agent, referer, base address for
// relative addresses, basic-authentication credentials, cookies to send and
// the cookie switch. Read from the client on load, written back on OK.
#pragma once

#include <QDialog>
#include <QString>
#include <memory>
#include <vector>

class HttpClient;
class QCheckBox;
class QComboBox;
class QLineEdit;

class frmAgentProps : public QDialog {
    Q_OBJECT
public:
    struct Agent {
        QString displayName, agent;
    };
    static const std::vector<Agent>& agents();

    explicit frmAgentProps(QWidget* owner = nullptr);

    void setClient(std::shared_ptr<HttpClient> client);
    // Writes the boxes into the client; false when the relative address was
    // refused ("Invalid Url" shown, nothing written).
    bool SaveValue();

private:
    void LoadListValues();
    void PopulateCtrls();

    std::shared_ptr<HttpClient> client_;
    QComboBox* cmbUserAgent_;
    QLineEdit* txtReferrerUrl_;
    QLineEdit* txtRelativeUrl_;
    QLineEdit* txtUserName_;
    QLineEdit* txtPassword_;
    QCheckBox* chkAreCookiesDisabled_;
    QLineEdit* txtCookies_;
};
