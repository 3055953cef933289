// The data link dialog: builds or edits a connection string by provider
// ("Provider" tab), the provider's fields ("Connection" tab) and every outer
// entry as a Name/Value table ("All" tab), and tests it. The caller reads
// connectionString() after exec(); Cancel means the caller keeps its string.
#pragma once

#include <QDialog>
#include <QStringList>

#include "platform/data/ConnectionString.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class QTableWidget;

class DataLinkDialog : public QDialog {
    Q_OBJECT
public:
    enum class Provider { Local, SqliteFile, Excel, MySql, SqlServer, Odbc };

    // An empty cnStr opens the new-connection prompt (Local chosen); any
    // other string fills the edit prompt through the parser and the resolver.
    explicit DataLinkDialog(const QString& cnStr, QWidget* owner = nullptr);

    QString connectionString() const { return cn_.render(); }
    Provider provider() const { return provider_; }
    void setProvider(Provider p);

    // The texts of the provider list, in Provider order.
    static QStringList providerNames();
    // The data source names unixODBC knows, sorted.
    static QStringList odbcDataSources();

    void cmdTestConnection_Click();

private:
    void fillFromString();
    void rebuildFromFields();
    void refreshAll();
    void allCellChanged(int row, int column);
    void browseFile();
    void showFieldsFor(Provider p);

    db::ConnectionString cn_;
    Provider provider_ = Provider::Local;
    bool filling_ = false;

    QTabWidget* tabs_;
    QListWidget* lstProvider_;
    QLineEdit* txtDatabase_;
    QLineEdit* txtFile_;
    QPushButton* cmdBrowse_;
    QLineEdit* txtServer_;
    QLineEdit* txtPort_;
    QLineEdit* txtUser_;
    QLineEdit* txtPassword_;
    QLineEdit* txtDsn_;
    QLineEdit* txtDriver_;
    QTableWidget* tblAll_;
    QList<QWidget*> rows_[6];  // the labelled rows each provider shows
};
