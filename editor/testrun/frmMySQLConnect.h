// The MySQL connection dialog: five fields turned into an MSDASQL string
// with the MySQL ODBC driver, read back from such a string, and a connection
// test. Values that would break the string are brace-quoted, and quotes
// inside Extended Properties are doubled, so every value round-trips. The
// caller reads IsCancel and ConnectionString after exec(); the close box is
// Cancel.
#pragma once

#include <QDialog>

class QLineEdit;

struct MySqlFields {
    QString host;
    QString port;
    QString userName;
    QString password;
    QString schema;
};

class frmMySQLConnect : public QDialog {
    Q_OBJECT
public:
    explicit frmMySQLConnect(QWidget* owner = nullptr);

    static QString BuildMySQLCnStr(const QString& Host, const QString& Username, const QString& Password,
                                   const QString& DefSchema, const QString& Port, const QString& driver);
    // Whole keys through the connection-string parser; host, port and schema
    // from inside Extended Properties only.
    static MySqlFields PopulateForm(const QString& CnStr);
    // The option "MySQL Driver", or "MySQL ODBC 3.51 Driver" when unset.
    static QString driverName();

    void setConnectionString(const QString& cnStr);
    QString ConnectionString() const;
    bool IsCancel() const { return isCancel_; }

    void cmdTest_Click();
    void OKButton_Click();
    void CancelButton_Click();

protected:
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    QLineEdit* txtHost_;
    QLineEdit* txtPort_;
    QLineEdit* txtUserName_;
    QLineEdit* txtPassword_;
    QLineEdit* txtSchema_;
    bool isCancel_ = false;
};
