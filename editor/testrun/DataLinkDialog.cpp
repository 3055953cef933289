/*
 * Edits a connection string through three tabs that all work on one parsed string, cn_. A change
 * in the provider list or in a box goes through rebuildFromFields, which builds cn_ anew and
 * refreshes the "All" table. A change in the table goes the other way: it is set in cn_, and
 * fillFromString then picks the provider and fills the boxes. Filling widgets fires the same
 * change signals as typing does, so filling_ is true meanwhile and the handlers return at once;
 * without it the two directions would call each other.
 */
#include "editor/testrun/DataLinkDialog.h"

#include <sql.h>
#include <sqlext.h>

#include <QCompleter>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "editor/testrun/ConnectionBuilderRules.h"
#include "editor/testrun/frmMySQLConnect.h"
#include "editor/testrun/ConnectionTrial.h"
#include "editor/testrun/FormWidgets.h"
#include "errors/ExceptionHandler.h"
#include "platform/data/StoreResolver.h"
#include "platform/prompt/Prompter.h"
#include "shared/rulesdb/CConnectionString.h"

namespace {

const QString kTitle = QStringLiteral("Data Link Properties");

// Accepts both spellings in any letter case and with outer blanks, so " pwd " counts as a password
// name.
bool isPasswordKey(const QString& name)
{
    return name.trimmed().compare(QLatin1String("Password"), Qt::CaseInsensitive) == 0
           || name.trimmed().compare(QLatin1String("PWD"), Qt::CaseInsensitive) == 0;
}

// Shows password values of the "All" table masked and edits them masked.
class MaskingDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QString displayText(const QVariant& value, const QLocale& locale) const override
    {
        // No index is passed here, so this method can't tell which row it formats; the masking is
        // done in initStyleOption.
        return QStyledItemDelegate::displayText(value, locale);
    }
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // Only the painted text is replaced, one dot for each character, so "abc" shows three dots
        // while the item keeps the real value.
        if (isPasswordKey(index.siblingAtColumn(0).data().toString()) && index.column() == 1)
            option->text = QString(option->text.size(), QChar(0x25CF));
    }
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QWidget* w = QStyledItemDelegate::createEditor(parent, option, index);
        // The column needs no check here, since refreshAll makes the name cells read-only and only
        // values get an editor.
        if (auto* e = qobject_cast<QLineEdit*>(w); e && isPasswordKey(index.siblingAtColumn(0).data().toString()))
            e->setEchoMode(QLineEdit::Password);
        return w;
    }
};

QWidget* row(const QString& caption, QWidget* fieldWidget, QWidget* extra, QWidget* parent)
{
    auto* w = new QWidget(parent);
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(caption, w);
    // A common minimum width lines the boxes up from row to row.
    label->setMinimumWidth(110);
    l->addWidget(label);
    fieldWidget->setParent(w);
    l->addWidget(fieldWidget, 1);
    if (extra) {
        extra->setParent(w);
        l->addWidget(extra);
    }
    return w;
}

QString q(const QString& v)
{
    return db::ConnectionString::quoteValue(v);
}

}  // namespace

// The order must match the Provider values: a list row is cast straight to Provider, and a
// Provider is cast back to select its row.
QStringList DataLinkDialog::providerNames()
{
    return {QStringLiteral("Local Glenmarrow database"), QStringLiteral("SQLite database file"),
            QStringLiteral("Excel workbook"),            QStringLiteral("MySQL / MariaDB"),
            QStringLiteral("SQL Server (ODBC)"),         QStringLiteral("ODBC data source")};
}

// Gives the names sorted without regard to case. If the ODBC environment can't be made the list is
// empty, and the user can still type a name.
QStringList DataLinkDialog::odbcDataSources()
{
    QStringList out;
    SQLHENV env = SQL_NULL_HENV;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
        return out;
    // ODBC needs the version set on the environment before it will list data sources.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLCHAR name[SQL_MAX_DSN_LENGTH + 1];
    SQLCHAR description[512];
    SQLSMALLINT nameLen = 0, descLen = 0;
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    while (SQL_SUCCEEDED(SQLDataSources(env, direction, name, sizeof name, &nameLen, description, sizeof description,
                                        &descLen))) {
        out << QString::fromUtf8(reinterpret_cast<const char*>(name), nameLen);
        // The first call starts the list and the later ones step through it. The end of the list
        // is not a success code, so it ends the loop just as an error does.
        direction = SQL_FETCH_NEXT;
    }
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    out.sort(Qt::CaseInsensitive);
    return out;
}

DataLinkDialog::DataLinkDialog(const QString& cnStr, QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("DataLinkDialog"));
    setWindowTitle(kTitle);
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("tabs"));

    auto* providerPage = new QWidget(tabs_);
    lstProvider_ = new QListWidget(providerPage);
    lstProvider_->setObjectName(QStringLiteral("lstProvider"));
    lstProvider_->addItems(providerNames());
    auto* pl = new QVBoxLayout(providerPage);
    pl->addWidget(new QLabel(QStringLiteral("Select the data you want to connect to:"), providerPage));
    pl->addWidget(lstProvider_);
    tabs_->addTab(providerPage, QStringLiteral("Provider"));

    auto* connPage = new QWidget(tabs_);
    txtDatabase_ = FormWidgets::lineEdit("txtDatabase", connPage);
    txtFile_ = FormWidgets::lineEdit("txtFile", connPage);
    cmdBrowse_ = FormWidgets::button("cmdBrowse", QStringLiteral("..."), connPage);
    txtServer_ = FormWidgets::lineEdit("txtServer", connPage);
    txtPort_ = FormWidgets::lineEdit("txtPort", connPage);
    txtUser_ = FormWidgets::lineEdit("txtUser", connPage);
    txtPassword_ = FormWidgets::lineEdit("txtPassword", connPage);
    txtPassword_->setEchoMode(QLineEdit::Password);
    txtDsn_ = FormWidgets::lineEdit("txtDsn", connPage);
    txtDriver_ = FormWidgets::lineEdit("txtDriver", connPage);
    QWidget* rDatabase = row(QStringLiteral("Database:"), txtDatabase_, nullptr, connPage);
    QWidget* rFile = row(QStringLiteral("File:"), txtFile_, cmdBrowse_, connPage);
    QWidget* rServer = row(QStringLiteral("Server:"), txtServer_, nullptr, connPage);
    QWidget* rPort = row(QStringLiteral("Port:"), txtPort_, nullptr, connPage);
    QWidget* rUser = row(QStringLiteral("User name:"), txtUser_, nullptr, connPage);
    QWidget* rPassword = row(QStringLiteral("Password:"), txtPassword_, nullptr, connPage);
    QWidget* rDsn = row(QStringLiteral("Data source name:"), txtDsn_, nullptr, connPage);
    QWidget* rDriver = row(QStringLiteral("Driver:"), txtDriver_, nullptr, connPage);
    auto* cmdTest = FormWidgets::button("cmdTestConnection", QStringLiteral("Test Connection"), connPage);
    auto* cl = new QVBoxLayout(connPage);
    for (QWidget* r : {rServer, rPort, rDatabase, rFile, rDsn, rDriver, rUser, rPassword})
        cl->addWidget(r);
    cl->addStretch(1);
    cl->addWidget(cmdTest, 0, Qt::AlignRight);
    tabs_->addTab(connPage, QStringLiteral("Connection"));
    // Lists the rows each provider shows. The same row widget may stand in several lists, as the
    // file row does for SQLite and Excel, so a box keeps its text when the provider changes.
    rows_[int(Provider::Local)] = {rDatabase};
    rows_[int(Provider::SqliteFile)] = {rFile};
    rows_[int(Provider::Excel)] = {rFile};
    rows_[int(Provider::MySql)] = {rServer, rPort, rDatabase, rUser, rPassword};
    rows_[int(Provider::SqlServer)] = {rServer, rDatabase, rUser, rPassword};
    rows_[int(Provider::Odbc)] = {rDsn, rDriver, rUser, rPassword};
    // The data sources unixODBC knows complete the DSN box.
    auto* dsns = new QCompleter(odbcDataSources(), txtDsn_);
    // Unfiltered completion offers every known name, whatever has been typed so far.
    dsns->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    txtDsn_->setCompleter(dsns);

    tblAll_ = new QTableWidget(0, 2, tabs_);
    tblAll_->setObjectName(QStringLiteral("tblAll"));
    tblAll_->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Value")});
    tblAll_->horizontalHeader()->setStretchLastSection(true);
    // The table doesn't take ownership of a delegate, so the delegate gets the table as its
    // parent.
    tblAll_->setItemDelegate(new MaskingDelegate(tblAll_));
    tabs_->addTab(tblAll_, QStringLiteral("All"));

    auto* ok = FormWidgets::button("cmdOK", QStringLiteral("OK"), this);
    auto* cancel = FormWidgets::button("cmdCancel", QStringLiteral("Cancel"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    layout->addLayout(buttons);
    resize(420, 380);

    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(cmdTest, &QPushButton::clicked, this, &DataLinkDialog::cmdTestConnection_Click);
    connect(cmdBrowse_, &QPushButton::clicked, this, [this] {
        errors::guard("DataLinkDialog.cmdBrowse_Click", Variant::missing(), [&] { browseFile(); });
    });
    connect(lstProvider_, &QListWidget::currentRowChanged, this, [this](int r) {
        // Qt reports row -1 when no row is current, and that must not be cast to a Provider.
        if (filling_ || r < 0)
            return;
        errors::guard("DataLinkDialog.lstProvider_Click", Variant::missing(), [&] {
            // provider_ has to be set before the rebuild, which chooses the form of the string by
            // it.
            provider_ = Provider(r);
            showFieldsFor(provider_);
            rebuildFromFields();
        });
    });
    for (QLineEdit* e : {txtDatabase_, txtFile_, txtServer_, txtPort_, txtUser_, txtPassword_, txtDsn_, txtDriver_})
        connect(e, &QLineEdit::textChanged, this, [this] {
            // Set while code, not the user, fills the boxes; a rebuild then would work from
            // half-filled fields.
            if (filling_)
                return;
            errors::guard("DataLinkDialog.Field_Change", Variant::missing(), [&] { rebuildFromFields(); });
        });
    connect(tblAll_, &QTableWidget::cellChanged, this, [this](int r, int c) {
        if (filling_)
            return;
        errors::guard("DataLinkDialog.tblAll_Change", Variant::missing(), [&] { allCellChanged(r, c); });
    });

    cn_ = db::ConnectionString::parse(cnStr);
    if (cnStr.isEmpty()) {
        // The list handler is held off while the first row is selected, so the fields are shown
        // and the string is built just once, by the calls below.
        filling_ = true;
        lstProvider_->setCurrentRow(int(Provider::Local));
        filling_ = false;
        showFieldsFor(Provider::Local);
        rebuildFromFields();
    } else {
        // A given string is read into the boxes and not rebuilt, so cn_ keeps entries that no box
        // shows. The dialog then opens on the Connection tab, as the provider is already known.
        fillFromString();
        tabs_->setCurrentIndex(1);
    }
}

void DataLinkDialog::setProvider(Provider p)
{
    // Goes through the list so that its handler does the work, just as for a click. If the row is
    // already current no signal comes and nothing changes.
    lstProvider_->setCurrentRow(int(p));
}

void DataLinkDialog::showFieldsFor(Provider p)
{
    // The wanted rows are collected first because rows are shared. Hiding list by list would let
    // the Excel list hide the file row that the SQLite list had just shown; with the set, each
    // visit to a row gives the same answer.
    QSet<QWidget*> shown;
    for (QWidget* w : rows_[int(p)])
        shown.insert(w);
    for (const auto& list : rows_)
        for (QWidget* w : list)
            w->setVisible(shown.contains(w));
}

void DataLinkDialog::fillFromString()
{
    filling_ = true;
    // Clears the flag on every way out, an exception included; a flag left set would make the
    // dialog ignore all further edits.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{filling_};
    const QString text = cn_.render();
    db::StoreInfo info;
    try {
        info = db::StoreResolver::resolve(text);
    } catch (...) {
        // A string the resolver refuses is treated as an ODBC one, so it can still be opened and
        // changed here.
        info.kind = db::StoreKind::Odbc;
    }
    switch (info.kind) {
    case db::StoreKind::OwnServer:
        provider_ = Provider::Local;
        txtDatabase_->setText(cn_.get(QStringLiteral("Initial Catalog")));
        break;
    case db::StoreKind::SqliteFile:
    // Both kinds are named by a file path and share the file box.
    case db::StoreKind::Access:
        provider_ = Provider::SqliteFile;
        txtFile_->setText(cn_.get(QStringLiteral("Data Source")));
        break;
    case db::StoreKind::ExcelWorkbook:
        provider_ = Provider::Excel;
        txtFile_->setText(cn_.get(QStringLiteral("Data Source")));
        break;
    case db::StoreKind::MySql: {
        provider_ = Provider::MySql;
        const MySqlFields f = frmMySQLConnect::PopulateForm(text);
        // The form's own reading of the string comes first, and what the resolver found fills
        // host, schema, user and password where that is empty. The port has no such second source.
        txtServer_->setText(f.host.isEmpty() ? info.host : f.host);
        txtPort_->setText(f.port);
        txtDatabase_->setText(f.schema.isEmpty() ? info.catalog : f.schema);
        txtUser_->setText(f.userName.isEmpty() ? info.user : f.userName);
        txtPassword_->setText(f.password.isEmpty() ? info.password : f.password);
        break;
    }
    case db::StoreKind::SqlServer:
        provider_ = Provider::SqlServer;
        txtServer_->setText(cn_.get(QStringLiteral("Data Source")));
        txtDatabase_->setText(cn_.get(QStringLiteral("Initial Catalog")));
        txtUser_->setText(cn_.get(QStringLiteral("User ID")));
        txtPassword_->setText(cn_.get(QStringLiteral("Password")));
        break;
    default:
        provider_ = Provider::Odbc;
        txtDsn_->setText(info.dsn);
        txtDriver_->setText(info.driver);
        // Here the resolver's values come first, and the string's own User ID and Password entries
        // are used only where those are empty.
        txtUser_->setText(info.user.isEmpty() ? cn_.get(QStringLiteral("User ID")) : info.user);
        txtPassword_->setText(info.password.isEmpty() ? cn_.get(QStringLiteral("Password")) : info.password);
        break;
    }
    // filling_ is still true, so selecting the row doesn't start a rebuild that would replace cn_.
    lstProvider_->setCurrentRow(int(provider_));
    showFieldsFor(provider_);
    refreshAll();
}

// Builds the whole string from the boxes of the current provider and replaces cn_ with it. Entries
// without a box, such as ones kept from the starting string, therefore last only until the next
// change of a field or provider.
void DataLinkDialog::rebuildFromFields()
{
    QString text;
    const QString db = txtDatabase_->text();
    switch (provider_) {
    case Provider::Local:
        // Starts from the rules database's own string and changes its source and catalog. A
        // database name that isn't valid gives an empty catalog.
        text = ConnectionBuilderRules::localString(CConnectionString().GetCnStr(), db);
        break;
    case Provider::SqliteFile:
        text = ConnectionBuilderRules::sqliteFileString(txtFile_->text());
        break;
    case Provider::Excel:
        text = ConnectionBuilderRules::excelString(txtFile_->text());
        break;
    case Provider::MySql:
        text = frmMySQLConnect::BuildMySQLCnStr(txtServer_->text(), txtUser_->text(), txtPassword_->text(), db,
                                                txtPort_->text(), frmMySQLConnect::driverName());
        break;
    case Provider::SqlServer:
        // Every typed value passes through quoteValue so that a ";" in a password, say, doesn't
        // end the entry early. Empty boxes still write their entries here.
        text = QStringLiteral("Provider=SQLOLEDB;Data Source=") + q(txtServer_->text())
               + QStringLiteral(";Initial Catalog=") + q(db) + QStringLiteral(";User ID=") + q(txtUser_->text())
               + QStringLiteral(";Password=") + q(txtPassword_->text());
        break;
    case Provider::Odbc:
        text = QStringLiteral("Provider=MSDASQL.1;");
        // A data source name wins over a driver; the driver is written only when that box is
        // empty.
        if (!txtDsn_->text().isEmpty())
            text += QStringLiteral("DSN=") + q(txtDsn_->text());
        else
            text += QStringLiteral("Driver={") + QString(txtDriver_->text()).replace(u'}', QStringLiteral("}}"))
                    + u'}';
        // User and password are left out when empty, so the string then carries no blank login
        // entries.
        if (!txtUser_->text().isEmpty())
            text += QStringLiteral(";User ID=") + q(txtUser_->text());
        if (!txtPassword_->text().isEmpty())
            text += QStringLiteral(";Password=") + q(txtPassword_->text());
        break;
    }
    cn_ = db::ConnectionString::parse(text);
    refreshAll();
}

void DataLinkDialog::refreshAll()
{
    // The earlier value is put back, not false, because fillFromString calls this with the flag
    // already set and still relies on it afterwards.
    const bool was = filling_;
    filling_ = true;
    const std::vector<db::ConnectionString::Entry> entries = cn_.entries();
    tblAll_->setRowCount(int(entries.size()));
    for (int i = 0; i < int(entries.size()); ++i) {
        auto* name = new QTableWidgetItem(entries[size_t(i)].name);
        // Names are read-only because allCellChanged uses them as the key of the entry to change.
        name->setFlags(name->flags() & ~Qt::ItemIsEditable);
        tblAll_->setItem(i, 0, name);
        // setItem deletes the item it replaces, so pointers to table items must not be kept across
        // a refresh.
        tblAll_->setItem(i, 1, new QTableWidgetItem(entries[size_t(i)].value));
    }
    filling_ = was;
}

void DataLinkDialog::allCellChanged(int r, int c)
{
    // Only the value column counts, and either item may be missing while a row is being filled.
    if (c != 1 || !tblAll_->item(r, 0) || !tblAll_->item(r, 1))
        return;
    cn_.set(tblAll_->item(r, 0)->text(), tblAll_->item(r, 1)->text());
    // Reads everything back, since one value can change the store kind and with it the provider
    // and the visible rows. Editing Data Source in an SQLite string, for example, puts the new
    // path in the file box without a rebuild.
    fillFromString();
}

void DataLinkDialog::browseFile()
{
    const QString filter = provider_ == Provider::Excel ? QStringLiteral("Excel Files (*.xlsx *.xls)")
                                                        : QStringLiteral("SQLite Database Files (*.sqlite *.db)");
    const QString chosen = prompt::Prompter::current().openFile(QString(), filter, txtFile_->text());
    // An empty answer means that nothing was chosen and leaves the box alone. Setting the text
    // fires its change signal, which rebuilds the string, so no further call is needed.
    if (!chosen.isEmpty())
        txtFile_->setText(chosen);
}

void DataLinkDialog::cmdTestConnection_Click()
{
    // The string is made inside the trial, so an error in making it shows up as a failed test. The
    // trial gives up opening after 5 seconds and leaves the dialog open with its fields unchanged.
    const ConnectionTrial trial = ConnectionTrial::run([this] { return connectionString(); }, 5);
    const QString text = trial.succeeded ? QStringLiteral("Test connection succeeded.")
                                         : QStringLiteral("Test connection failed.  ") + trial.message;
    prompt::Prompter::current().messageBox(text, prompt::Buttons::OK, prompt::Icon::None, kTitle);
}
