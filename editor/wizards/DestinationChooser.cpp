/*
 * Lets the user choose where a dataset's rows go and turns that choice into a connection string.
 * The string box is the result, even while it is hidden; the radio buttons, the file box, Browse
 * and Build are ways of changing it. Choosing an option runs showView, which arranges the shared
 * widgets for that kind of store, and the text handlers carry typed names and paths into the
 * string. A caller loads a stored string with loadDialog or loadWizard, asks storeRefusal before
 * accepting, and then reads connectionString and tableName. The two modes share the widgets but
 * differ in which stores they recognise and how a view fills the file box.
 */
#include "editor/wizards/DestinationChooser.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "editor/testrun/ConnectionBuilderRules.h"
#include "editor/testrun/ConnectionString.h"
#include "editor/testrun/FormWidgets.h"
#include "editor/testrun/frmConnectionStringEditor.h"
#include "editor/wizards/StoreDialogs.h"
#include "errors/ExceptionHandler.h"
#include "platform/data/ConnectionString.h"
#include "platform/data/StoreResolver.h"
#include "platform/paths/Paths.h"
#include "platform/prompt/Prompter.h"
#include "shared/rulesdb/CConnectionString.h"
#include "shared/rulesdb/Database.h"

const QString DestinationChooser::kBadLocalName =
    QStringLiteral("A database name may contain only letters, digits and underscores.");
const QString DestinationChooser::kRulesCatalogRefusal =
    QStringLiteral("Choose another database name.  The rules database cannot hold output tables.");

const QString DestinationChooser::kOwnSheetNote = QStringLiteral(
    "To extract into a sheet of your own (Sheet1, say), first turn off Auto-Check Data Object Names in the Datapage "
    "Properties: while it is on, the name typed here is made into a new table's name (Sheet1 becomes _SHEET1) and "
    "the rows go to a new sheet. Then give each field, on the Database tab of its Field Properties, the Column Name "
    "of the header it belongs under.");

namespace {

QString param(const QString& cnStr, const QString& name) { return db::ConnectionString::parse(cnStr).get(name); }

}  // namespace

DestinationChooser::DestinationChooser(Mode mode, const QString& windowName, QWidget* parent)
    : QWidget(parent), mode_(mode), windowName_(windowName)
{
    setObjectName(QStringLiteral("DestinationChooser"));
    auto* frame = new QGroupBox(QStringLiteral("Specify Destination Datastore"), this);
    frame->setObjectName(QStringLiteral("fmeCnType"));
    const FormWidgets::StoreOptions options = FormWidgets::storeOptions(frame);
    optExcelFile_ = options.optExcelFile;
    optTallowindDB_ = options.optTallowindDB;
    optAccessDB_ = options.optAccessDB;
    optMySQL_ = options.optMySQL;
    optCnStr_ = options.optCnStr;

    lblCnStr_ = new QLabel(QStringLiteral("Destination Connection String:"), this);
    lblCnStr_->setObjectName(QStringLiteral("lblCnStr"));
    txtCnStr_ = new QLineEdit(this);
    txtCnStr_->setObjectName(QStringLiteral("txtCnStr"));
    txtExcelFileName_ = new QLineEdit(this);
    txtExcelFileName_->setObjectName(QStringLiteral("txtExcelFileName"));
    cmdOpenExcelFile_ = FormWidgets::button("cmdOpenExcelFile", mode_ == Mode::Dialog ? QStringLiteral("...") : QStringLiteral("Browse..."), this);
    cmdDBConn_ = FormWidgets::button("cmdDBConn", QStringLiteral("Build..."), this);
    cmdMySQL_ = FormWidgets::button("cmdMySQL", QStringLiteral("Build..."), this);
    lblCnStrNote_ = new QLabel(frmConnectionStringEditor::tipText(), this);
    lblCnStrNote_->setObjectName(QStringLiteral("lblCnStrNote"));
    lblCnStrNote_->setWordWrap(true);
    lblTblNameInstruction_ = new QLabel(
        QStringLiteral("Specify the name of the Table from the datastore above that you wish to extract this Dataset "
                       "to.  Note: If this table does not already exist, it will be automatically created for "
                       "supported datastores."),
        this);
    lblTblNameInstruction_->setObjectName(QStringLiteral("lblTblNameInstruction"));
    lblTblNameInstruction_->setWordWrap(true);
    lblTblName_ = new QLabel(QStringLiteral("Dest. Table Name:"), this);
    lblTblName_->setObjectName(QStringLiteral("lblTblName"));
    txtTblName_ = new QLineEdit(this);
    txtTblName_->setObjectName(QStringLiteral("txtTblName"));

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(frame);
    v->addWidget(lblCnStr_);
    auto* row = new QHBoxLayout;
    row->addWidget(txtCnStr_, 1);
    row->addWidget(txtExcelFileName_, 1);
    row->addWidget(cmdOpenExcelFile_);
    row->addWidget(cmdDBConn_);
    row->addWidget(cmdMySQL_);
    v->addLayout(row);
    v->addWidget(lblCnStrNote_);
    v->addWidget(lblTblNameInstruction_);
    auto* tbl = new QHBoxLayout;
    tbl->addWidget(lblTblName_);
    tbl->addWidget(txtTblName_, 1);
    v->addLayout(tbl);
    lblOwnSheetNote_ = new QLabel(kOwnSheetNote, this);
    lblOwnSheetNote_->setObjectName(QStringLiteral("lblOwnSheetNote"));
    lblOwnSheetNote_->setWordWrap(true);
    lblOwnSheetNote_->hide();
    v->addWidget(lblOwnSheetNote_);
    // The file box shares its row with the string box, and the three buttons share it too. Hiding
    // these leaves the string box and its Build button until a view is chosen.
    txtExcelFileName_->hide();
    cmdOpenExcelFile_->hide();
    cmdMySQL_->hide();

    const bool dialog = mode_ == Mode::Dialog;
    // toggled fires for the button going off as well as the one coming on, so the off signal is
    // dropped and one change shows one view. It also fires when code checks a button, which is how
    // select() reaches showView. The handler name and kind are captured by value because they
    // outlive the constructor.
    auto onOption = [this](QRadioButton* b, const QString& handler, Kind kind) {
        connect(b, &QRadioButton::toggled, this, [this, handler, kind](bool on) {
            if (on)
                errors::guard(label(handler).constData(), errors::argValues(), [this, kind] { showView(kind); });
        });
    };
    onOption(optExcelFile_, QStringLiteral("optExcelFile_Click"), Kind::Excel);
    onOption(optTallowindDB_, QStringLiteral("optTallowindDB_Click"), Kind::Local);
    onOption(optAccessDB_, dialog ? QStringLiteral("optAccessDB_Click()") : QStringLiteral("optAccessDB_Click"),
             Kind::SQLiteFile);
    onOption(optMySQL_, QStringLiteral("optMySQL_Click"), Kind::MySql);
    onOption(optCnStr_, QStringLiteral("optCnStr_Click"), Kind::Raw);
    connect(cmdOpenExcelFile_, &QPushButton::clicked, this, [this] {
        errors::guard(label(QStringLiteral("cmdOpenExcelFile_Click")).constData(), errors::argValues(), [this] { browse(); });
    });
    connect(cmdDBConn_, &QPushButton::clicked, this, [this] {
        errors::guard(label(QStringLiteral("cmdDBConn_Click")).constData(), errors::argValues(), [this] { build(); });
    });
    connect(cmdMySQL_, &QPushButton::clicked, this, [this] {
        errors::guard(label(QStringLiteral("cmdMySQL_Click")).constData(), errors::argValues(), [this] { buildMySql(); });
    });
    // textChanged fires for setText too, so a database name loaded by code reaches the string just
    // as a typed one does.
    connect(txtExcelFileName_, &QLineEdit::textChanged, this, [this] {
        errors::guard(label(QStringLiteral("txtExcelFileName_Change()")).constData(), errors::argValues(),
                      [this] { fileChanged(); });
    });
    // Only the user's own typing: a load or a view change sets the box from
    // the string, which must then stay as stored.
    connect(txtExcelFileName_, &QLineEdit::textEdited, this, [this] {
        errors::guard(label(QStringLiteral("txtExcelFileName_Change()")).constData(), errors::argValues(),
                      [this] { fileTyped(); });
    });
    // Every change of the string is announced from here, whether typed, loaded, browsed or built,
    // so the methods that set the box need not emit the signal themselves.
    connect(txtCnStr_, &QLineEdit::textChanged, this, [this] {
        errors::guard(label(QStringLiteral("txtCnStr_Change")).constData(), errors::argValues(), [this] { emit cnStrChanged(); });
    });
    connect(txtTblName_, &QLineEdit::textChanged, this, [this] {
        errors::guard(label(QStringLiteral("txtTblName_Change")).constData(), errors::argValues(),
                      [this] { tableChangedByUser(); });
    });
}

// Gives, for example, "frmiTblProps.ShowSQLView" for a window named frmiTblProps. The bytes are
// returned by value: a pointer from constData() is good just until the end of the full expression,
// so pass it straight on and do not store it.
QByteArray DestinationChooser::label(const QString& procedure) const
{
    return (windowName_ + QLatin1Char('.') + procedure).toUtf8();
}

// Maps a stored string to the option that can show it. The same string can give different answers:
// a MySQL one is MySql in a dialog but Raw in the wizard, which tells apart just workbooks and
// everything else.
DestinationChooser::Kind DestinationChooser::classifyStored(const QString& cnStr, Mode mode)
{
    db::StoreKind kind;
    try {
        kind = db::StoreResolver::resolve(cnStr).kind;
    } catch (...) {
        // A string the resolver rejects is still shown as plain text, so the user can see and
        // correct it.
        return Kind::Raw;
    }
    if (kind == db::StoreKind::ExcelWorkbook)
        return Kind::Excel;
    if (mode == Mode::Wizard)
        return Kind::Raw;
    switch (kind) {
    case db::StoreKind::OwnServer:
        return Kind::Local;
    // SQLite and Access files share one option.
    case db::StoreKind::SqliteFile:
    case db::StoreKind::Access:
        return Kind::SQLiteFile;
    case db::StoreKind::MySql:
        return Kind::MySql;
    default:
        return Kind::Raw;
    }
}

// Builds a workbook path from free text. "a/b" in "/data" gives "/data/a_b_out.xlsx"; an empty
// name gives "_out.xlsx".
QString DestinationChooser::defaultDestination(const QString& folderOption, const QString& entityName)
{
    QString folder = folderOption.isEmpty() ? paths::dataRoot() : folderOption;
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    QString name = entityName;
    static const QString bad = QStringLiteral("/\\:*?\"<>|");
    // Replaces separators, wildcards and control characters one for one, so the name stays a
    // single path component and keeps its length.
    for (qsizetype i = 0; i < name.size(); ++i)
        if (bad.contains(name.at(i)) || name.at(i).unicode() < 0x20)
            name[i] = QLatin1Char('_');
    // Stops at the first character that is no dot, so "..x.y" becomes "__x.y". A name can then
    // neither start as a hidden file nor read as a parent folder.
    for (qsizetype i = 0; i < name.size() && name.at(i) == QLatin1Char('.'); ++i)
        name[i] = QLatin1Char('_');
    return folder + name + QStringLiteral("_out.xlsx");
}

// An empty name passes, which lets the user clear the box while typing; storeRefusal turns down
// the empty catalog separately.
bool DestinationChooser::localNameAllowed(const QString& name)
{
    static const QRegularExpression rule(QStringLiteral("^[A-Za-z0-9_]{0,128}$"));
    return rule.match(name).hasMatch();
}

QString DestinationChooser::rulesCnStr() const { return CConnectionString().GetCnStr(); }

void DestinationChooser::showView(Kind kind)
{
    // In the local view the box names a database: letters, digits and "_" only.
    if (kind == Kind::Local) {
        // showView can run twice for one choice, as in loadDialog, so an existing validator is
        // kept and not stacked.
        if (!txtExcelFileName_->validator())
            txtExcelFileName_->setValidator(new QRegularExpressionValidator(
                QRegularExpression(QStringLiteral("[A-Za-z0-9_]{0,128}")), txtExcelFileName_));
    } else if (const QValidator* v = txtExcelFileName_->validator()) {
        // File paths need characters such as "/" and "." that the name rule forbids. The box does
        // not own its validator, so it is detached first and then deleted; otherwise each visit to
        // the local view would leave one more behind as a child of the box.
        txtExcelFileName_->setValidator(nullptr);
        delete v;
    }
    switch (kind) {
    case Kind::Excel:
        ShowExcelView();
        break;
    case Kind::Local:
        ShowSQLView();
        break;
    case Kind::SQLiteFile:
        ShowAccessView();
        break;
    case Kind::MySql:
        ShowMySQLView();
        break;
    case Kind::Raw:
        ShowCnStrView();
        break;
    }
    // Sent after the view is in place, so a listener reads the new captions and visibility.
    emit kindChanged();
}

// Sets all six parts on each call, so nothing stays visible from the view before. A new part needs
// a place in every row passed here.
void DestinationChooser::applyRow(const ViewRow& r)
{
    lblOwnSheetNote_->setVisible(r.ownSheetNote);
    txtCnStr_->setVisible(r.cnStr);
    txtExcelFileName_->setVisible(r.file);
    cmdOpenExcelFile_->setVisible(r.open);
    cmdDBConn_->setVisible(r.dbConn);
    cmdMySQL_->setVisible(r.mySql);
}

void DestinationChooser::ShowSQLView()
{
    GM_TRY {
        applyRow({false, true, false, false, false, false});
        lblCnStr_->setText(QStringLiteral("Database on the Local Glenmarrow SQL Server Instance:"));
        lblCnStrNote_->setText(QString());
        lblTblNameInstruction_->setText(QStringLiteral(
            "Specify the name of a new or existing table in the database specified above to extract data to. "));
        lblTblName_->setText(QStringLiteral("Dest. Table Name:"));
        if (mode_ == Mode::Dialog) {
            // Clears what another view left in the box, such as a file path, so that it is not
            // taken for a database name.
            if (!txtExcelFileName_->text().contains(QLatin1String("SQLOLEDB"), Qt::CaseInsensitive))
                txtExcelFileName_->clear();
            // Clearing the box can run fileChanged, which edits the string, so the whole string is
            // set after it. It is the rules database's own string with another Data Source; until
            // a name is entered the catalog is therefore the rules database's, which storeRefusal
            // turns down.
            txtCnStr_->setText(testrun::ConnectionString::SetParameter(QStringLiteral("Data Source"), rulesCnStr(),
                                                                       QStringLiteral(";"),
                                                                       QStringLiteral("(local)\\TALLOWINDSTD")));
        } else {
            // A string that cannot be resolved counts as not local and is replaced below.
            bool local = false;
            try {
                local = db::StoreResolver::resolve(txtCnStr_->text()).kind == db::StoreKind::OwnServer;
            } catch (...) {
            }
            // A string that already points at the local server is kept, so coming back to this
            // view does not lose the database chosen earlier.
            if (!local) {
                const QString withSource = testrun::ConnectionString::SetParameter(
                    QStringLiteral("Data Source"), rulesCnStr(), QStringLiteral(";"), QStringLiteral("(local)\\TallowindStd"));
                // Starts with Temp in place of the rules database's catalog, so the box opens on
                // "Temp".
                txtCnStr_->setText(testrun::ConnectionString::SetParameter(QStringLiteral("Initial Catalog"), withSource,
                                                                           QStringLiteral(";"), QStringLiteral("Temp")));
            }
            // The box is filled from the string, and fileChanged then writes the same name back
            // into it.
            txtExcelFileName_->setText(param(txtCnStr_->text(), QStringLiteral("Initial Catalog")));
        }
    }
    GM_TOP_CATCH(label(QStringLiteral("ShowSQLView")).constData())
}

void DestinationChooser::ShowAccessView()
{
    GM_TRY {
        applyRow({false, true, true, false, false, false});
        lblCnStr_->setText(QStringLiteral("Existing SQLite database file:"));
        lblCnStrNote_->setText(QString());
        lblTblNameInstruction_->setText(QStringLiteral(
            "Specify the name of a new or existing table in the SQLite Database to extract the dataset to. "));
        lblTblName_->setText(QStringLiteral("Dest. Table Name:"));
        if (mode_ == Mode::Dialog) {
            // Dialog mode judges the box's own text and leaves the string alone.
            if (!FormWidgets::holdsFileDatabase(txtExcelFileName_->text()))
                txtExcelFileName_->clear();
        } else {
            const QString cn = txtCnStr_->text();
            // Wizard mode takes the path from the string, and a string for another kind of store
            // gives an empty box. setText does not count as typing, so the string keeps the old
            // store until a file is typed or browsed; meanwhile storeRefusal reports the empty
            // box.
            txtExcelFileName_->setText(FormWidgets::holdsFileDatabase(cn) ? param(cn, QStringLiteral("Data Source")) : QString());
        }
    }
    GM_TOP_CATCH(label(QStringLiteral("ShowAccessView")).constData())
}

void DestinationChooser::ShowExcelView()
{
    GM_TRY {
        applyRow({false, true, true, false, false, true});
        lblCnStr_->setText(mode_ == Mode::Dialog ? QStringLiteral("Destination Excel File:")
                                                 : QStringLiteral("New or Existing Excel File:"));
        lblCnStrNote_->setText(QString());
        lblTblNameInstruction_->setText(QStringLiteral(
            "Specify the name of a new or existing table in the Excel spreadsheet to extract the dataset to. "));
        lblTblName_->setText(QStringLiteral("Dest. Table Name:"));
        if (mode_ == Mode::Dialog) {
            // The test also covers .xlsx: "/data/out.xlsx" stays, "/data/out.db" is cleared.
            if (!txtExcelFileName_->text().contains(QLatin1String(".xls"), Qt::CaseInsensitive))
                txtExcelFileName_->clear();
        } else {
            // Here the test runs on the whole connection string, and just its Data Source goes
            // into the box.
            const QString cn = txtCnStr_->text();
            txtExcelFileName_->setText(cn.contains(QLatin1String(".xls"), Qt::CaseInsensitive)
                                           ? param(cn, QStringLiteral("Data Source"))
                                           : QString());
        }
    }
    GM_TOP_CATCH(label(QStringLiteral("ShowExcelView")).constData())
}

// Changes captions and visibility but not the string, so the store chosen before stays in effect
// until Build or typing replaces it.
void DestinationChooser::ShowMySQLView()
{
    GM_TRY {
        applyRow({true, false, false, false, true, false});
        lblCnStr_->setText(QStringLiteral("Destination Connection String:"));
        lblCnStrNote_->setText(frmConnectionStringEditor::tipText());
        lblTblNameInstruction_->setText(
            mode_ == Mode::Dialog
                ? QStringLiteral("Specify the name of the Table in the MySQL schema above.  Note: If this table does not "
                                 "already exist, it will be automatically created for supported datastores.")
                : QStringLiteral("Specify the name of a new or existing Table in the MySQL schema above.  Glenmarrow will "
                                 "create it if it does not exist."));
        lblTblName_->setText(QStringLiteral("Dest. Table Name:"));
    }
    GM_CATCH(label(QStringLiteral("ShowMySQLView")).constData())
}

// Leaves the string as it is, so one made by another view can be edited here by hand.
void DestinationChooser::ShowCnStrView()
{
    GM_TRY {
        applyRow({true, false, false, true, false, false});
        lblCnStr_->setText(QStringLiteral("Destination Connection String:"));
        lblCnStrNote_->setText(frmConnectionStringEditor::tipText());
        lblTblNameInstruction_->setText(
            mode_ == Mode::Dialog
                ? QStringLiteral("Specify the name of the Table from the datastore above that you wish to extract this "
                                 "Dataset to.  Note: If this table does not already exist, it will be automatically "
                                 "created for supported datastores.")
                : QStringLiteral("Specify the name of the Table from the datastore above that you wish to extract this "
                                 "Dataset to.  Automatic creation supported for MS SQL, SQLite, Excel, and MySQL."));
        lblTblName_->setText(QStringLiteral("Dest. Table Name:"));
    }
    GM_TOP_CATCH(label(QStringLiteral("ShowCnStrView")).constData())
}

// Raw is also the answer when no option is checked at all.
DestinationChooser::Kind DestinationChooser::selectedKind() const
{
    if (optExcelFile_->isChecked())
        return Kind::Excel;
    if (optTallowindDB_->isChecked())
        return Kind::Local;
    if (optAccessDB_->isChecked())
        return Kind::SQLiteFile;
    if (optMySQL_->isChecked())
        return Kind::MySql;
    return Kind::Raw;
}

// True for the two kinds whose box holds a file path, as opposed to a database name.
bool DestinationChooser::fileStoreChosen() const
{
    return optExcelFile_->isChecked() || optAccessDB_->isChecked();
}

void DestinationChooser::select(Kind kind)
{
    QRadioButton* b = kind == Kind::Excel       ? optExcelFile_
                      : kind == Kind::Local     ? optTallowindDB_
                      : kind == Kind::SQLiteFile ? optAccessDB_
                      : kind == Kind::MySql     ? optMySQL_
                                                : optCnStr_;
    // Checking a button that is already on emits no toggled signal, so no view is shown then.
    // Callers that need the view for certain must show it themselves.
    b->setChecked(true);
}

void DestinationChooser::loadDialog(const QString& stored)
{
    txtCnStr_->setText(stored);
    const Kind kind = classifyStored(stored, Mode::Dialog);
    select(kind);
    // Covers the case where the option was already checked. When select() did change it, this is a
    // second run that ends in the same view.
    showView(kind);
    // The box is filled after the view because a view may clear it. The values come from the
    // argument, since the local view has by now replaced the string box's content; setting the
    // catalog name there runs fileChanged, which puts the stored name back into the new string.
    if (kind == Kind::Excel || kind == Kind::SQLiteFile)
        txtExcelFileName_->setText(param(stored, QStringLiteral("Data Source")));
    else if (kind == Kind::Local)
        txtExcelFileName_->setText(param(stored, QStringLiteral("Initial Catalog")));
}

void DestinationChooser::loadWizard(const QString& stored)
{
    if (classifyStored(stored, Mode::Wizard) == Kind::Excel) {
        // The box is filled before the option shows its view, which reads it.
        txtCnStr_->setText(stored);
        // ShowExcelView is called again below because select() does nothing when the option is
        // already on. A direct call skips showView, so it sends no kindChanged of its own.
        select(Kind::Excel);
        txtExcelFileName_->setText(param(stored, QStringLiteral("Data Source")));
        ShowExcelView();
    } else {
        // This branch does not write the stored string into the box; the caller must have done
        // that with setConnectionString.
        select(Kind::Raw);
        ShowCnStrView();
    }
}

// Valid in every view, since the box is kept up to date while hidden.
QString DestinationChooser::connectionString() const { return txtCnStr_->text(); }
void DestinationChooser::setConnectionString(const QString& cnStr) { txtCnStr_->setText(cnStr); }
QString DestinationChooser::fileText() const { return txtExcelFileName_->text(); }
QString DestinationChooser::tableName() const { return txtTblName_->text(); }

// textChanged runs its handler inside setText, so the flag covers exactly this one change. The
// name rule is skipped, but tableChanged is still emitted.
void DestinationChooser::setTableNameRaw(const QString& name)
{
    ruleSuspended_ = true;
    txtTblName_->setText(name);
    ruleSuspended_ = false;
}

// Does nothing unless the owner supplied calcObjNames_ and it answers true.
void DestinationChooser::applyTableRule()
{
    if (!calcObjNames_ || !calcObjNames_())
        return;
    const QString made = Database().MakeName(txtTblName_->text(), txtCnStr_->text());
    // Setting the text comes back here through tableChangedByUser. The comparison ends that loop,
    // provided MakeName leaves its own result unchanged: Sheet1 becomes _SHEET1, and _SHEET1 must
    // stay so.
    if (made != txtTblName_->text()) {
        txtTblName_->setText(made);
        txtTblName_->setCursorPosition(int(made.size()));
    }
}

// Runs for changes made by code as well as by typing. When the rule rewrites the name, the nested
// change emits tableChanged first and this call emits it again, both times with the final name in
// the box.
void DestinationChooser::tableChangedByUser()
{
    if (!ruleSuspended_)
        applyTableRule();
    emit tableChanged();
}

// Returns the message for a store that cannot be used, or an empty string. A file store needs just
// a non-empty box, so a file that does not exist yet passes; MySQL and raw strings are not checked
// here.
QString DestinationChooser::storeRefusal() const
{
    if (fileStoreChosen())
        return txtExcelFileName_->text().isEmpty() ? ConnectionBuilderRules::fileNeededText() : QString();
    if (selectedKind() != Kind::Local)
        return {};
    // Checked before the catalog, because fileChanged keeps a bad name out of the string and the
    // catalog there would still be the previous one.
    if (!localNameAllowed(txtExcelFileName_->text()))
        return kBadLocalName;
    // Compares what would be saved, not what the box shows. Case is ignored, so "RULES" is refused
    // when the rules catalog is "Rules".
    const QString catalog = param(txtCnStr_->text(), QStringLiteral("Initial Catalog"));
    const QString rulesCatalog = param(rulesCnStr(), QStringLiteral("Initial Catalog"));
    if (catalog.isEmpty() || catalog.compare(rulesCatalog, Qt::CaseInsensitive) == 0)
        return kRulesCatalogRefusal;
    return {};
}

void DestinationChooser::fileChanged()
{
    // In the file views the box holds a path, which must not become a catalog. The name is checked
    // again below because a validator restrains typing but not setText.
    if (!optTallowindDB_->isChecked())
        return;
    // A name breaking the rule never reaches the string (";" would add a parameter).
    if (!localNameAllowed(txtExcelFileName_->text()))
        return;
    txtCnStr_->setText(testrun::ConnectionString::SetParameter(QStringLiteral("Initial Catalog"), txtCnStr_->text(),
                                                               QStringLiteral(";"), txtExcelFileName_->text()));
}

// Typing runs both this and fileChanged, but they never act on the same kind: this one serves the
// two file stores, the other the local database.
void DestinationChooser::fileTyped()
{
    // The string follows the box, so rows never go to a file the box no
    // longer shows; an emptied box leaves no store. The file is created at
    // the first extraction when it does not exist yet.
    if (fileStoreChosen())
        txtCnStr_->setText(ConnectionBuilderRules::typedFileString(txtExcelFileName_->text(), optAccessDB_->isChecked(),
                                                                   optExcelFile_->isChecked()));
}

void DestinationChooser::browse()
{
    // The kind is read once before the file prompt, so the filter and the string built afterwards
    // agree.
    const bool sqlite = optAccessDB_->isChecked();
    const bool excel = optExcelFile_->isChecked();
    if (!sqlite && !excel)
        return;
    QString filter = QStringLiteral("Excel Files (*.xlsx *.xls)");
    if (sqlite)
        filter = mode_ == Mode::Dialog ? QStringLiteral("SQLite Database Files (*.sqlite *.db)")
                                       : QStringLiteral("SQLite Files (*.sqlite *.db)");
    const QString chosen = prompt::Prompter::current().chooseFile(QString(), filter, lastChosen_);
    if (!chosen.isEmpty())
        lastChosen_ = chosen;
    txtExcelFileName_->setText(lastChosen_);
    // setText does not emit textEdited, so fileTyped does not run and the string has to be written
    // here.
    if (!lastChosen_.isEmpty())
        txtCnStr_->setText(sqlite ? ConnectionBuilderRules::sqliteFileString(lastChosen_) : ConnectionBuilderRules::excelString(lastChosen_));
}

// The builder's answer replaces the string unconditionally, so whatever it returns becomes the
// destination.
void DestinationChooser::build()
{
    txtCnStr_->setText(StoreDialogs::current().builder(window(), txtCnStr_->text()));
}

void DestinationChooser::buildMySql()
{
    // No value means there is nothing to take over, and the current string stays.
    if (const std::optional<QString> cn = StoreDialogs::current().mySql(window(), txtCnStr_->text()))
        txtCnStr_->setText(*cn);
}
