#include "editor/testrun/frmConnectionStringEditor.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QVBoxLayout>

#include "editor/testrun/ConnectionBuilderRules.h"
#include "editor/testrun/ConnectionString.h"
#include "editor/testrun/FormWidgets.h"
#include "editor/testrun/frmMySQLConnect.h"
#include "errors/ExceptionHandler.h"
#include "platform/data/ConnectionString.h"
#include "platform/prompt/Prompter.h"
#include "platform/runtime/Failure.h"
#include "shared/rulesdb/CConnectionString.h"
#include "shared/rulesdb/Settings.h"

namespace {

const QString kTitle = QStringLiteral("Connection Builder");
const QString kSaveTitle = QStringLiteral("Save Connection");

bool containsNoCase(const QString& text, const char* key)
{
    return text.contains(QLatin1String(key), Qt::CaseInsensitive);
}

QString rulesCnStr()
{
    return CConnectionString().GetCnStr();
}

}  // namespace

QString frmConnectionStringEditor::tipText()
{
    return QStringLiteral(
        "Tip: If the destination data store requires user credentials, you must include them in the connection string.");
}

frmConnectionStringEditor::frmConnectionStringEditor(QWidget* owner, StorePurpose purpose)
    : QDialog(owner, Qt::Tool),
      purpose_(purpose),
      editHook_([](const QString& cn, QWidget* o) { return DLink::EditCnStr(cn, o); }),
      mySqlHook_([](QString& cn, QWidget* o) {
          frmMySQLConnect dlg(o);
          dlg.setConnectionString(cn);
          dlg.exec();
          if (dlg.IsCancel())
              return false;
          cn = dlg.ConnectionString();
          return true;
      })
{
    setObjectName(QStringLiteral("frmConnectionStringEditor"));
    setWindowTitle(kTitle);
    auto* fmeCnType = new QGroupBox(QStringLiteral("Select Data Store:"), this);
    fmeCnType->setObjectName(QStringLiteral("fmeCnType"));
    const FormWidgets::StoreOptions options = FormWidgets::storeOptions(fmeCnType);
    optExcelFile_ = options.optExcelFile;
    optTallowindDB_ = options.optTallowindDB;
    optAccessDB_ = options.optAccessDB;
    optMySQL_ = options.optMySQL;
    optCnStr_ = options.optCnStr;
    optSavedConnection_ = FormWidgets::option("optSavedConnection", QStringLiteral("Saved Connection"), fmeCnType);
    options.grid->addWidget(optSavedConnection_, 2, 1);

    lblCnStr_ = new QLabel(QStringLiteral("Destination Connection String:"), this);
    lblCnStr_->setObjectName(QStringLiteral("lblCnStr"));
    txtCnStr_ = new QLineEdit(this);
    txtCnStr_->setObjectName(QStringLiteral("txtCnStr"));
    cmdDBConn_ = FormWidgets::button("cmdDBConn", QStringLiteral("Build..."), this);
    cmdMySQL_ = FormWidgets::button("cmdMySQL", QStringLiteral("Build..."), this);
    txtExcelFileName_ = new QLineEdit(this);
    txtExcelFileName_->setObjectName(QStringLiteral("txtExcelFileName"));
    cmdOpenExcelFile_ = FormWidgets::button("cmdOpenExcelFile", QStringLiteral("..."), this);
    cmbSavedConnections_ = new QComboBox(this);
    cmbSavedConnections_->setObjectName(QStringLiteral("cmbSavedConnections"));
    cmbSavedConnections_->installEventFilter(this);
    lblCnStrNote_ = new QLabel(this);
    lblCnStrNote_->setObjectName(QStringLiteral("lblCnStrNote"));
    lblCnStrNote_->setWordWrap(true);
    QFont bold = lblCnStrNote_->font();
    bold.setBold(true);
    lblCnStrNote_->setFont(bold);
    auto* cmdSaveConnection = FormWidgets::button("cmdSaveConnection", QStringLiteral("Save..."), this);
    auto* cmdOK = FormWidgets::button("cmdOK", QStringLiteral("OK"), this);
    auto* cmdCancel = FormWidgets::button("cmdCancel", QStringLiteral("Cancel"), this);

    auto* inputRow = new QHBoxLayout;
    inputRow->addWidget(txtCnStr_, 1);
    inputRow->addWidget(cmdDBConn_);
    inputRow->addWidget(cmdMySQL_);
    inputRow->addWidget(txtExcelFileName_, 1);
    inputRow->addWidget(cmdOpenExcelFile_);
    inputRow->addWidget(cmbSavedConnections_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdSaveConnection);
    buttons->addStretch(1);
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(fmeCnType);
    layout->addWidget(lblCnStr_);
    layout->addLayout(inputRow);
    layout->addWidget(lblCnStrNote_);
    layout->addLayout(buttons);
    setMinimumWidth(377);  // 5655 twips
    layout->setSizeConstraint(QLayout::SetFixedSize);

    auto onToggle = [this](QRadioButton* b, void (frmConnectionStringEditor::*view)(), const char* label) {
        connect(b, &QRadioButton::toggled, this, [this, view, label](bool on) {
            if (on)
                errors::guard(label, Variant::missing(), [&] { (this->*view)(); });
        });
    };
    onToggle(optExcelFile_, &frmConnectionStringEditor::ShowExcelView, "frmConnectionStringEditor.optExcelFile_Click");
    onToggle(optTallowindDB_, &frmConnectionStringEditor::ShowSQLView, "frmConnectionStringEditor.optTallowindDB_Click");
    onToggle(optAccessDB_, &frmConnectionStringEditor::ShowAccessView, "frmConnectionStringEditor.optAccessDB_Click");
    onToggle(optMySQL_, &frmConnectionStringEditor::ShowMySQLView, "frmConnectionStringEditor.optMySQL_Click");
    onToggle(optCnStr_, &frmConnectionStringEditor::ShowCnStrView, "frmConnectionStringEditor.optCnStr_Click");
    onToggle(optSavedConnection_, &frmConnectionStringEditor::ShowSavedConnectionView,
             "frmConnectionStringEditor.optSavedConnection_Click");
    connect(txtExcelFileName_, &QLineEdit::textChanged, this, [this] {
        errors::guard("frmConnectionStringEditor.txtExcelFileName_Change", Variant::missing(),
                      [&] { txtExcelFileName_Change(); });
    });
    // Only the user's own typing: loading a string fills the box from it.
    connect(txtExcelFileName_, &QLineEdit::textEdited, this, [this] {
        errors::guard("frmConnectionStringEditor.txtExcelFileName_Change", Variant::missing(), [&] { fileTyped(); });
    });
    connect(cmbSavedConnections_, &QComboBox::currentIndexChanged, this, [this] {
        errors::guard("frmConnectionStringEditor.cmbSavedConnections_Change", Variant::missing(),
                      [&] { cmbSavedConnections_Change(); });
    });
    connect(cmdOK, &QPushButton::clicked, this, &frmConnectionStringEditor::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmConnectionStringEditor::cmdCancel_Click);
    connect(cmdOpenExcelFile_, &QPushButton::clicked, this, &frmConnectionStringEditor::cmdOpenExcelFile_Click);
    connect(cmdDBConn_, &QPushButton::clicked, this, &frmConnectionStringEditor::cmdDBConn_Click);
    connect(cmdMySQL_, &QPushButton::clicked, this, &frmConnectionStringEditor::cmdMySQL_Click);
    connect(cmdSaveConnection, &QPushButton::clicked, this, &frmConnectionStringEditor::cmdSaveConnection_Click);
    showInputRow(true, true, false, false, false, false);
}

void frmConnectionStringEditor::setConnectionString(const QString& cnStr)
{
    connectionString_ = cnStr;
    entryString_ = cnStr;
    errors::guard("frmConnectionStringEditor.Form_Load", Variant::missing(), [&] { loadFromConnectionString(); });
}

void frmConnectionStringEditor::loadFromConnectionString()
{
    loading_ = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{loading_};
    LoadStoredConnections();
    txtCnStr_->setText(connectionString_);
    const ConnectionBuilderRules::Start start = ConnectionBuilderRules::classifyStart(connectionString_);
    QRadioButton* target = optCnStr_;
    switch (start.view) {
    case ConnectionBuilderRules::StartView::Excel: target = optExcelFile_; break;
    case ConnectionBuilderRules::StartView::Local: target = optTallowindDB_; break;
    case ConnectionBuilderRules::StartView::SqliteFile: target = optAccessDB_; break;
    case ConnectionBuilderRules::StartView::MySql: target = optMySQL_; break;
    case ConnectionBuilderRules::StartView::ConnectionString: break;
    }
    if (target->isChecked())
        target->toggled(true);  // the view switch runs on every load
    else
        target->setChecked(true);
    if (start.view != ConnectionBuilderRules::StartView::ConnectionString
        && start.view != ConnectionBuilderRules::StartView::MySql)
        txtExcelFileName_->setText(start.box);
    if (!connectionString_.isEmpty() && SelectComboItem(connectionString_))
        optSavedConnection_->setChecked(true);
}

void frmConnectionStringEditor::showInputRow(bool cnStr, bool dbConn, bool mySql, bool fileBox, bool picker, bool saved)
{
    txtCnStr_->setVisible(cnStr);
    cmdDBConn_->setVisible(dbConn);
    cmdMySQL_->setVisible(mySql);
    txtExcelFileName_->setVisible(fileBox);
    cmdOpenExcelFile_->setVisible(picker);
    cmbSavedConnections_->setVisible(saved);
}

void frmConnectionStringEditor::ShowCnStrView()
{
    errors::guard("frmConnectionStringEditor.ShowCnStrView", Variant::missing(), [&] {
        lblCnStr_->setText(QStringLiteral("Connection String:"));
        lblCnStrNote_->setText(tipText());
        txtExcelFileName_->setValidator(nullptr);
        showInputRow(true, true, false, false, false, false);
    });
}

void frmConnectionStringEditor::ShowExcelView()
{
    errors::guard("frmConnectionStringEditor.ShowExcelView", Variant::missing(), [&] {
        lblCnStr_->setText(QStringLiteral("Excel File:"));
        lblCnStrNote_->setText(QString());
        txtExcelFileName_->setValidator(nullptr);
        showInputRow(false, false, false, true, true, false);
        if (!containsNoCase(txtExcelFileName_->text(), ".xls"))
            txtExcelFileName_->clear();
    });
}

void frmConnectionStringEditor::ShowMySQLView()
{
    GM_TRY
    {
        lblCnStr_->setText(QStringLiteral("Destination Connection String:"));
        lblCnStrNote_->setText(tipText());
        txtExcelFileName_->setValidator(nullptr);
        showInputRow(true, false, true, false, false, false);
    }
    GM_CATCH("frmConnectionStringEditor.ShowMySQLView")
}

void frmConnectionStringEditor::ShowSQLView()
{
    errors::guard("frmConnectionStringEditor.ShowSQLView", Variant::missing(), [&] {
        lblCnStr_->setText(QStringLiteral("Database on the Local Glenmarrow SQL Server Instance:"));
        lblCnStrNote_->setText(QString());
        showInputRow(false, false, false, true, false, false);
        // The box names a database here: identifier characters only.
        txtExcelFileName_->setValidator(new QRegularExpressionValidator(
            QRegularExpression(QStringLiteral("[A-Za-z0-9_]{0,128}")), txtExcelFileName_));
        if (!containsNoCase(txtExcelFileName_->text(), "SQLOLEDB"))
            txtExcelFileName_->clear();
        txtCnStr_->setText(testrun::ConnectionString::SetParameter(QStringLiteral("Data Source"), rulesCnStr(),
                                                                   QStringLiteral(";"),
                                                                   QStringLiteral("(local)\\TALLOWINDSTD")));
    });
}

void frmConnectionStringEditor::ShowAccessView()
{
    errors::guard("frmConnectionStringEditor.ShowAccessView", Variant::missing(), [&] {
        lblCnStr_->setText(QStringLiteral("Existing SQLite database file:"));
        lblCnStrNote_->setText(QString());
        txtExcelFileName_->setValidator(nullptr);
        showInputRow(false, false, false, true, true, false);
        const QString box = txtExcelFileName_->text();
        if (!FormWidgets::holdsFileDatabase(box))
            txtExcelFileName_->clear();
    });
}

void frmConnectionStringEditor::ShowSavedConnectionView()
{
    errors::guard("frmConnectionStringEditor.ShowSavedConnectionView", Variant::missing(), [&] {
        lblCnStr_->setText(QStringLiteral("Choose a saved connection:"));
        lblCnStrNote_->setText(QString());
        txtExcelFileName_->setValidator(nullptr);
        showInputRow(false, false, false, false, false, true);
        if (!optSavedConnection_->isChecked())
            optSavedConnection_->setChecked(true);
    });
}

void frmConnectionStringEditor::txtExcelFileName_Change()
{
    if (!optTallowindDB_->isChecked())
        return;
    const QString name = txtExcelFileName_->text();
    // Only an identifier (or nothing) is written: a typed ";x" never becomes
    // a parameter of the string.
    if (!name.isEmpty() && !ConnectionBuilderRules::isDatabaseName(name))
        return;
    const QString next = testrun::ConnectionString::SetParameter(QStringLiteral("Initial Catalog"), txtCnStr_->text(),
                                                                 QStringLiteral(";"), name);
    if (next != txtCnStr_->text())
        txtCnStr_->setText(next);
}

void frmConnectionStringEditor::fileTyped()
{
    // The string follows the box; an emptied box leaves no store.
    if (optAccessDB_->isChecked() || optExcelFile_->isChecked())
        txtCnStr_->setText(ConnectionBuilderRules::typedFileString(txtExcelFileName_->text(), optAccessDB_->isChecked(),
                                                                   optExcelFile_->isChecked()));
}

void frmConnectionStringEditor::cmbSavedConnections_Change()
{
    if (loading_ || cmbSavedConnections_->currentIndex() < 0)
        return;
    txtCnStr_->setText(GetComboSelectedValue());
}

void frmConnectionStringEditor::fillCombo()
{
    const QSignalBlocker block(cmbSavedConnections_);
    cmbSavedConnections_->clear();
    for (const SavedConnection& c : saved_.items())
        cmbSavedConnections_->addItem(c.name, c.cnStr);
    cmbSavedConnections_->setCurrentIndex(-1);
}

void frmConnectionStringEditor::LoadStoredConnections()
{
    GM_TRY
    {
        Settings settings;
        saved_ = SavedConnections::load(settings);
        fillCombo();
    }
    GM_CATCH("frmConnectionStringEditor.LoadStoredConnections")
}

void frmConnectionStringEditor::SaveStoredConnections()
{
    GM_TRY
    {
        Settings settings;
        saved_.store(settings);
    }
    GM_CATCH("frmConnectionStringEditor.SaveStoredConnections")
}

bool frmConnectionStringEditor::SelectComboItem(const QString& value)
{
    GM_TRY
    {
        const int at = saved_.indexOfCnStr(value);
        if (at < 0)
            return false;
        const QSignalBlocker block(cmbSavedConnections_);
        cmbSavedConnections_->setCurrentIndex(at);
        return true;
    }
    GM_CATCH("frmConnectionStringEditor.SelectComboItem(value)", value)
}

QString frmConnectionStringEditor::GetComboSelectedValue() const
{
    GM_TRY
    {
        return cmbSavedConnections_->currentData().toString();
    }
    GM_CATCH("frmConnectionStringEditor.GetComboSelectedValue")
}

bool frmConnectionStringEditor::viewAcceptable()
{
    if ((optAccessDB_->isChecked() || optExcelFile_->isChecked()) && txtExcelFileName_->text().isEmpty()) {
        prompt::Prompter::current().messageBox(ConnectionBuilderRules::fileNeededText(), prompt::Buttons::OK,
                                               prompt::Icon::Exclamation, kTitle);
        return false;
    }
    if (!optTallowindDB_->isChecked())
        return true;
    const QString box = txtExcelFileName_->text();
    if (!box.isEmpty() && !ConnectionBuilderRules::isDatabaseName(box)) {
        prompt::Prompter::current().messageBox(
            QStringLiteral("A database name may contain only letters, digits and underscores."), prompt::Buttons::OK,
            prompt::Icon::Exclamation, kTitle);
        return false;
    }
    if (purpose_ == StorePurpose::OutputStore) {
        const QString catalog = db::ConnectionString::parse(txtCnStr_->text()).get(QStringLiteral("Initial Catalog"));
        const QString rulesCatalog = db::ConnectionString::parse(rulesCnStr()).get(QStringLiteral("Initial Catalog"));
        if (catalog.isEmpty() || catalog.compare(rulesCatalog, Qt::CaseInsensitive) == 0) {
            prompt::Prompter::current().messageBox(
                QStringLiteral("Choose another database name.  The rules database cannot hold output tables."),
                prompt::Buttons::OK, prompt::Icon::Exclamation, kTitle);
            return false;
        }
    }
    return true;
}

void frmConnectionStringEditor::cmdOK_Click()
{
    errors::guard("frmConnectionStringEditor.cmdOK_Click", Variant::missing(), [&] {
        if (!viewAcceptable())
            return;
        connectionString_ = txtCnStr_->text();
        hide();
        done(QDialog::Accepted);
    });
}

void frmConnectionStringEditor::cmdCancel_Click()
{
    errors::guard("frmConnectionStringEditor.cmdCancel_Click", Variant::missing(), [&] { reject(); });
}

void frmConnectionStringEditor::reject()
{
    connectionString_ = entryString_;
    QDialog::reject();
}

void frmConnectionStringEditor::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (centred_)
        return;
    centred_ = true;
    if (const QScreen* s = screen()) {
        const QRect area = s->geometry();
        move(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height()) / 2);
    }
}

void frmConnectionStringEditor::closeEvent(QCloseEvent* e)
{
    connectionString_ = entryString_;
    QDialog::closeEvent(e);
}

void frmConnectionStringEditor::cmdOpenExcelFile_Click()
{
    errors::guard("frmConnectionStringEditor.cmdOpenExcelFile_Click", Variant::missing(), [&] {
        const bool sqlite = optAccessDB_->isChecked();
        const QString filter = sqlite ? QStringLiteral("SQLite Database Files (*.sqlite *.db)")
                                      : QStringLiteral("Excel Files (*.xlsx *.xls)");
        // An output store's SQLite file may be a new one: extraction creates it.
        prompt::Prompter& prompter = prompt::Prompter::current();
        const QString chosen = sqlite && purpose_ == StorePurpose::OutputStore
                                   ? prompter.chooseFile(QString(), filter, lastPickedFile_)
                                   : prompter.openFile(QString(), filter, lastPickedFile_);
        if (!chosen.isEmpty())
            lastPickedFile_ = chosen;
        // A cancelled picker keeps the name chosen earlier in this dialog.
        txtExcelFileName_->setText(lastPickedFile_);
        if (lastPickedFile_.isEmpty())
            return;
        if (sqlite)
            txtCnStr_->setText(ConnectionBuilderRules::sqliteFileString(lastPickedFile_));
        else if (optExcelFile_->isChecked())
            txtCnStr_->setText(ConnectionBuilderRules::excelString(lastPickedFile_));
    });
}

void frmConnectionStringEditor::cmdDBConn_Click()
{
    errors::guard("frmConnectionStringEditor.cmdDBConn_Click", Variant::missing(),
                  [&] { txtCnStr_->setText(editHook_(txtCnStr_->text(), this)); });
}

void frmConnectionStringEditor::cmdMySQL_Click()
{
    errors::guard("frmConnectionStringEditor.cmdMySQL_Click", Variant::missing(), [&] {
        QString cn = txtCnStr_->text();
        if (mySqlHook_(cn, this))
            txtCnStr_->setText(cn);
    });
}

void frmConnectionStringEditor::cmdSaveConnection_Click()
{
    errors::guard("frmConnectionStringEditor.cmdSaveConnection_Click", Variant::missing(), [&] {
        prompt::Prompter& p = prompt::Prompter::current();
        QString name;
        if (!p.inputBox(QStringLiteral("Choose a name for the connection."), kSaveTitle, QString(), &name))
            name.clear();
        const QString cn = txtCnStr_->text();
        if (name.isEmpty() || cn.isEmpty())
            return;
        if (name.contains(u'|')) {
            p.messageBox(SavedConnections::barMessage(), prompt::Buttons::OK, prompt::Icon::Exclamation, kSaveTitle);
            return;
        }
        if (saved_.indexOf(name) >= 0) {
            if (p.messageBox(QStringLiteral("A saved connection named %1 already exists.  Replace it?").arg(name),
                             prompt::Buttons::YesNo, prompt::Icon::Question, kSaveTitle)
                != prompt::Answer::Yes)
                return;
        } else if (int(saved_.items().size()) >= SavedConnections::kMaxSlots) {
            p.messageBox(SavedConnections::fullMessage(), prompt::Buttons::OK, prompt::Icon::Exclamation, kSaveTitle);
            return;
        }
        SavedConnections next = saved_;
        next.put(name, cn);
        {
            // The slots are written all or nothing: after a failure the list
            // stays as stored, and the handler reports the error.
            Settings settings;
            next.store(settings);
        }
        saved_ = std::move(next);
        fillCombo();
        ShowSavedConnectionView();
        SelectComboItem(cn);
    });
}

void frmConnectionStringEditor::cmbSavedConnections_DeleteKey()
{
    errors::guard("frmConnectionStringEditor.cmbSavedConnections_KeyDown", Variant::missing(), [&] {
        const int at = cmbSavedConnections_->currentIndex();
        if (at < 0 || cmbSavedConnections_->currentText().isEmpty())
            return;
        if (prompt::Prompter::current().messageBox(QStringLiteral("Are you sure you want to delete the saved connection?"),
                                                   prompt::Buttons::YesNo, prompt::Icon::Question,
                                                   QStringLiteral("Delete Saved Connection"))
            != prompt::Answer::Yes)
            return;
        SavedConnections next = saved_;
        next.remove(at);
        {
            Settings settings;
            next.store(settings);
        }
        saved_ = std::move(next);
        fillCombo();
    });
}

bool frmConnectionStringEditor::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == cmbSavedConnections_ && e->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Delete) {
        cmbSavedConnections_DeleteKey();
        return true;
    }
    return QDialog::eventFilter(watched, e);
}
