/*
 * Turns five text boxes into one MSDASQL connection string and splits such a string back into
 * them. Data goes in through setConnectionString, which has PopulateForm parse the outer string
 * and then its Extended Properties; it comes out through ConnectionString, which hands the boxes
 * and the configured driver name to BuildMySQLCnStr. The test button and the caller read the same
 * ConnectionString, so both see the boxes as they stand at that moment. OK, Cancel and the close
 * box differ in what they leave in isCancel_, which a caller has to check before using the string.
 */
#include "editor/testrun/frmMySQLConnect.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "editor/testrun/ConnectionTrial.h"
#include "editor/testrun/FormWidgets.h"
#include "errors/ExceptionHandler.h"
#include "platform/data/ConnectionString.h"
#include "platform/prompt/Prompter.h"
#include "shared/rulesdb/Settings.h"

frmMySQLConnect::frmMySQLConnect(QWidget* owner)
    : QDialog(owner),
      txtHost_(FormWidgets::lineEdit("txtHost", this)),
      txtPort_(FormWidgets::lineEdit("txtPort", this)),
      txtUserName_(FormWidgets::lineEdit("txtUserName", this)),
      txtPassword_(FormWidgets::lineEdit("txtPassword", this)),
      txtSchema_(FormWidgets::lineEdit("txtSchema", this))
{
    setObjectName(QStringLiteral("frmMySQLConnect"));
    setWindowTitle(QStringLiteral("MySQL Connection"));
    txtPassword_->setEchoMode(QLineEdit::Password);
    auto* title = new QLabel(QStringLiteral("Build a MySQL Connection"), this);
    title->setObjectName(QStringLiteral("lblStep1Title"));
    QFont f = title->font();
    f.setBold(true);
    title->setFont(f);
    auto* frame = new QGroupBox(QStringLiteral("Connect to MySQL Server Instance"), this);
    frame->setObjectName(QStringLiteral("Frame1"));
    auto* form = new QFormLayout(frame);
    // The row layouts start without a parent; addRow hands them to the form, which moves their
    // widgets from the dialog into the frame.
    auto* hostRow = new QHBoxLayout;
    hostRow->addWidget(txtHost_, 1);
    hostRow->addWidget(new QLabel(QStringLiteral("Port:"), frame));
    hostRow->addWidget(txtPort_);
    form->addRow(QStringLiteral("Server Host:"), hostRow);
    form->addRow(QStringLiteral("Username:"), txtUserName_);
    form->addRow(QStringLiteral("Password:"), txtPassword_);
    auto* cmdTest = FormWidgets::button("cmdTest", QStringLiteral("Test"), frame);
    auto* schemaRow = new QHBoxLayout;
    schemaRow->addWidget(txtSchema_, 1);
    schemaRow->addWidget(cmdTest);
    form->addRow(QStringLiteral("Default Schema:"), schemaRow);
    auto* ok = FormWidgets::button("OKButton", QStringLiteral("OK"), this);
    auto* cancel = FormWidgets::button("CancelButton", QStringLiteral("Cancel"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(frame);
    layout->addLayout(buttons);
    connect(cmdTest, &QPushButton::clicked, this, &frmMySQLConnect::cmdTest_Click);
    connect(ok, &QPushButton::clicked, this, &frmMySQLConnect::OKButton_Click);
    connect(cancel, &QPushButton::clicked, this, &frmMySQLConnect::CancelButton_Click);
}

// Settings are read again at each call, so a changed option takes effect at the next build. An
// option that is empty, null or blank text falls back to the default.
QString frmMySQLConnect::driverName()
{
    Settings settings;
    const Variant v = settings.GetOption(QStringLiteral("MySQL Driver"));
    const QString name = v.isEmpty() || v.isNull() ? QString() : v.toString();
    return name.isEmpty() ? QStringLiteral("MySQL ODBC 3.51 Driver") : name;
}

// The inner string is completed first, then its quotes are doubled, then it is wrapped in quotes;
// doubling after wrapping would also hit the enclosing pair. An empty schema or port leaves its
// key out, while an empty host still writes Server. Host h, schema s and port 3306 give
// Server=h;Database=s;Port=3306;Option=18475; after the driver. The driver name is passed without
// braces.
QString frmMySQLConnect::BuildMySQLCnStr(const QString& Host, const QString& Username, const QString& Password,
                                         const QString& DefSchema, const QString& Port, const QString& driver)
{
    GM_TRY
    {
        auto q = [](const QString& v) { return db::ConnectionString::braceQuote(v); };
        QString ext = QStringLiteral("Driver={") + driver + QStringLiteral("};Server=") + q(Host) + QLatin1Char(';');
        if (!DefSchema.isEmpty())
            ext += QStringLiteral("Database=") + q(DefSchema) + QLatin1Char(';');
        if (!Port.isEmpty())
            ext += QStringLiteral("Port=") + q(Port) + QLatin1Char(';');
        ext += QStringLiteral("Option=18475;");
        ext.replace(QStringLiteral("\""), QStringLiteral("\"\""));
        return QStringLiteral("Provider=MSDASQL.1;Password=") + q(Password) +
               QStringLiteral(";Persist Security Info=True;User ID=") + q(Username) +
               QStringLiteral(";Extended Properties=\"") + ext + QStringLiteral("\";Initial Catalog=;");
    }
    // The password is masked in the arguments given to the error handler.
    GM_CATCH("frmMySQLConnect.BuildMySQLCnStr(Host,Username,Password,DefSchema,Port)", Host, Username,
             QStringLiteral("****"), DefSchema, Port)
}

// Two passes: user and password come from the outer string, the rest from the value of Extended
// Properties parsed as a string of its own. The driver is not kept, so a rebuilt string names the
// one from driverName().
MySqlFields frmMySQLConnect::PopulateForm(const QString& CnStr)
{
    GM_TRY
    {
        MySqlFields f;
        const db::ConnectionString outer = db::ConnectionString::parse(CnStr);
        f.userName = outer.get(QStringLiteral("User ID"));
        f.password = outer.get(QStringLiteral("Password"));
        const db::ConnectionString ext = db::ConnectionString::parse(outer.get(QStringLiteral("Extended Properties")));
        f.host = ext.get(QStringLiteral("Server"));
        f.port = ext.get(QStringLiteral("Port"));
        f.schema = ext.get(QStringLiteral("Database"));
        return f;
    }
    GM_CATCH("frmMySQLConnect.PopulateForm(CnStr)", QStringLiteral("****"))
}

// An empty string presets host and user and leaves the other three boxes alone; a non-empty one
// overwrites all five.
void frmMySQLConnect::setConnectionString(const QString& cnStr)
{
    GM_TRY
    {
        if (cnStr.isEmpty()) {
            txtHost_->setText(QStringLiteral("localhost"));
            txtUserName_->setText(QStringLiteral("root"));
            return;
        }
        const MySqlFields f = PopulateForm(cnStr);
        txtHost_->setText(f.host);
        txtPort_->setText(f.port);
        txtUserName_->setText(f.userName);
        txtPassword_->setText(f.password);
        txtSchema_->setText(f.schema);
    }
    GM_CATCH("frmMySQLConnect.ConnectionString(val)", QStringLiteral("****"))
}

// Built afresh from the boxes and independent of isCancel_, so a cancelled dialog still returns
// whatever was typed.
QString frmMySQLConnect::ConnectionString() const
{
    GM_TRY
    {
        return BuildMySQLCnStr(txtHost_->text(), txtUserName_->text(), txtPassword_->text(), txtSchema_->text(),
                               txtPort_->text(), driverName());
    }
    GM_CATCH("frmMySQLConnect.ConnectionString")
}

// Tries the unsaved contents of the boxes and reports the outcome; the dialog stays open and
// isCancel_ is untouched either way.
void frmMySQLConnect::cmdTest_Click()
{
    // 15 s: the default connect time-out of the old drivers.
    const ConnectionTrial trial = ConnectionTrial::run([this] { return ConnectionString(); }, 15);
    const QString text = trial.succeeded ? QStringLiteral("Success!")
                                         : QStringLiteral("Error: ") + QString::number(trial.number)
                                               + QStringLiteral(" - ") + trial.message;
    prompt::Prompter::current().messageBox(text, prompt::Buttons::OK, prompt::Icon::None,
                                           QApplication::applicationName());
}

void frmMySQLConnect::OKButton_Click()
{
    // Set before done() ends exec(), and needed because an earlier Cancel on the same dialog
    // leaves the flag true.
    isCancel_ = false;
    hide();
    done(QDialog::Accepted);
}

void frmMySQLConnect::CancelButton_Click()
{
    isCancel_ = true;
    hide();
    done(QDialog::Rejected);
}

void frmMySQLConnect::closeEvent(QCloseEvent* e)
{
    // The close box does not pass through CancelButton_Click, and isCancel_ starts as false, so
    // without this line closing would read as OK.
    isCancel_ = true;
    QDialog::closeEvent(e);
}

void frmMySQLConnect::keyPressEvent(QKeyEvent* e)
{
    // Neither Enter nor Esc answers the dialog.
    if (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        // QDialog would turn Esc into reject(), which skips CancelButton_Click and its flag, and
        // Enter into a click on the default button. Accepting the event also keeps it from going
        // on to the parent widget.
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}
