/*
 * Decides whether the set-up still has to run, runs it, and checks the folder and database file
 * that stand in for a SQL Server instance. DoFirstRunConfigTasks stores the connection string, has
 * LoadDBSchema build a database at newPath() and LoadBaseData fill it and move it to livePath(),
 * then runs the start tasks and writes the options. The two loading steps share newBuilt_, so
 * LoadBaseData works only after LoadDBSchema has built a file through the same object. Completion
 * is recorded in the settings table first and in the registry last, and IsFirstRun weighs both
 * records against the files on disk.
 */
#include "shared/env/CEnvConfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "errors/ExceptionHandler.h"
#include "platform/data/Connection.h"
#include "platform/data/ConnectionString.h"
#include "platform/data/DataErrors.h"
#include "platform/data/OwnServer.h"
#include "platform/data/ScriptRunner.h"
#include "platform/data/SqliteFile.h"
#include "platform/data/StoreResolver.h"
#include "platform/paths/Paths.h"
#include "platform/runtime/Date.h"
#include "shared/env/CIEOptions.h"
#include "shared/env/ComputerName.h"
#include "shared/rulesdb/C_Registry.h"
#include "shared/rulesdb/Database.h"
#include "shared/rulesdb/Settings.h"
#include "shared/rulesdb/modConnectionString.h"
#include "shared/text/DictionaryUtils.h"

namespace {

const QString kFirstRun = QStringLiteral("FirstRun");
const QString kStartup = QStringLiteral("Startup");
const QString kSqlDmo = QStringLiteral("SQLDMO");
// The flag is a registry value, 1 while the set-up is pending and 0 once it is done. The marker
// below is an option inside the rules database, so a flag left at 1 can be corrected from it.
const QString kFlagName = QStringLiteral("IsFirstRun");
const QString kMarker = QStringLiteral("FirstRunCompleted");
const QString kDbName = QStringLiteral("TallowindDB");
// SQLite names its side files by appending these to the database path. They have to be moved or
// deleted along with the main file, since a leftover one could be taken for part of the next
// database under that name.
const char* const kCompanions[] = {"-wal", "-shm", "-journal"};

void trace(const QString& line, const QString& category) { DictionaryUtils::Trace(line, category); }

QString cannotStartText()
{
    return QStringLiteral("Could not start SQL Server.  Please start it manually and restart Quillmoor Glenmarrow.");
}

Failure timeoutExpired()
{
    return Failure(CEnvConfig::kTimeoutExpired, QStringLiteral("CEnvConfig.StartInstance"),
                   QStringLiteral("Timeout Expired.  Several attempts to connect \r\nto the database failed.  "
                                  "Try starting the SQL service manually."));
}

QString sysText(int e) { return QString::fromLocal8Bit(std::strerror(e)); }

// What a database file is, told without ever creating one.
enum class FileKind { Missing, NotDatabase, NoSettings, Rules, Unusable };

// rc stays SQLITE_OK when the file system alone decided the kind, so isBusy(rc) can hold only for
// a refusal by SQLite itself.
struct Probe {
    FileKind kind = FileKind::Missing;
    int rc = SQLITE_OK;  // SQLite's result when it decided the kind
    QString reason;      // for Unusable and NotDatabase
};

// Extended result codes keep the primary code in their low byte: SQLITE_BUSY_SNAPSHOT is 517, and
// 517 & 0xff gives 5, which is SQLITE_BUSY.
bool isBusy(int rc) { return (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED; }

// Judges from the outside in: the directory entry, the file's type and size, then a query on its
// schema. Problems come back as a kind with a reason and are not raised, so each caller chooses
// which kinds it can accept.
Probe probe(const QString& path, int busyLimitMs)
{
    Probe p;
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    // lstat does not follow a link, so a symbolic link is seen as one and refused below even when
    // its target is a good database. Only ENOENT means Missing; a path that cannot be examined is
    // Unusable, which keeps LoadDBSchema from building a replacement for it.
    if (::lstat(native.constData(), &st) != 0) {
        if (errno == ENOENT) {
            p.kind = FileKind::Missing;
        } else {
            p.kind = FileKind::Unusable;
            p.reason = sysText(errno);
        }
        return p;
    }
    if (S_ISLNK(st.st_mode) || !S_ISREG(st.st_mode)) {
        p.kind = FileKind::Unusable;
        p.reason = S_ISDIR(st.st_mode) ? QStringLiteral("it is a directory")
                   : S_ISLNK(st.st_mode) ? QStringLiteral("it is a symbolic link")
                                         : QStringLiteral("it is no regular file");
        return p;
    }
    // To SQLite an empty file is a valid database without tables, so the answer is known without
    // opening it.
    if (st.st_size == 0) {
        p.kind = FileKind::NoSettings;
        return p;
    }
    sqlite3* db = nullptr;
    // Without SQLITE_OPEN_CREATE, a file that vanishes after the lstat makes the open fail instead
    // of coming back as an empty database.
    int rc = sqlite3_open_v2(native.constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    if (rc != SQLITE_OK) {
        p.kind = FileKind::Unusable;
        p.rc = rc;
        // A failed open normally still hands back a handle, which carries the message and has to
        // be closed. It is null only when memory ran out, and then the text comes from the code
        // alone.
        p.reason = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close_v2(db);
        return p;
    }
    sqlite3_extended_result_codes(db, 1);
    // Bounds the wait for another connection's lock. With the default of 300000 ms, a start can
    // stand here for five minutes before the file is reported as busy.
    sqlite3_busy_timeout(db, busyLimitMs);
    sqlite3_stmt* stmt = nullptr;
    // Opening does not yet read the file's header; this first query does, so a file of some other
    // format shows up here as SQLITE_NOTADB. The lower() call also accepts a table created as
    // "Settings".
    rc = sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND lower(name) = 'settings'",
                            -1, &stmt, nullptr);
    int count = 0;
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(stmt);
        // The count yields one row, 0 or 1 in value. SQLITE_ROW is turned into SQLITE_OK so that
        // the test below sees nothing but errors.
        if (rc == SQLITE_ROW) {
            count = sqlite3_column_int(stmt, 0);
            rc = SQLITE_OK;
        }
    }
    if (rc != SQLITE_OK) {
        p.rc = rc;
        p.reason = QString::fromUtf8(sqlite3_errmsg(db));
        // The two kinds part ways in LoadDBSchema: a file that is no database is backed up and
        // replaced, while an unusable one, perhaps just locked, stops the set-up.
        p.kind = (rc & 0xff) == SQLITE_NOTADB ? FileKind::NotDatabase : FileKind::Unusable;
    } else {
        p.kind = count > 0 ? FileKind::Rules : FileKind::NoSettings;
    }
    // The message was copied into the probe above because it belongs to the handle closed here.
    // Finalizing a null statement, left by a failed prepare, does nothing.
    sqlite3_finalize(stmt);
    sqlite3_close_v2(db);
    return p;
}

// A dangling link counts as existing because lstat looks at the link itself. Any failure, not just
// a missing entry, gives false.
bool exists(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// Unlike discard, this raises when something stays behind, for callers that must not go on with a
// leftover file.
void removeIfPresent(const QString& path)
{
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
        throw Failure(75, QStringLiteral("CEnvConfig"),
                      QStringLiteral("Path/File access error: %1: %2").arg(path, sysText(errno)));
}

// Deletes a database file we built and its companions; never a live file.
void discard(const QString& path) noexcept
{
    // Runs inside catch blocks, so nothing may escape and take the place of the error being
    // handled; failures to close or delete are dropped.
    try {
        db::SqliteFile::closeCachedHandles(path);
    } catch (...) {
    }
    ::unlink(QFile::encodeName(path).constData());
    for (const char* c : kCompanions)
        ::unlink(QFile::encodeName(path + QLatin1String(c)).constData());
}

// On POSIX a rename silently replaces an existing target, so a caller that must not lose the
// target has to check first that the name is free.
void renameOrRaise(const QString& from, const QString& to)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        throw Failure(75, QStringLiteral("CEnvConfig"),
                      QStringLiteral("Path/File access error: cannot rename %1 to %2: %3").arg(from, to, sysText(errno)));
}

// A rename changes the directory, not the file, so the directory is what has to be synced for it
// to survive a power cut. This is best effort: failures are not reported.
void syncDirectory(const QString& dir)
{
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Runs one statement on a handle of our own (outside the data layer's pool).
int execOwn(const QString& path, const char* sql, QString* error)
{
    sqlite3* db = nullptr;
    // Opened without SQLITE_OPEN_CREATE, so a missing file is an error and is not created. Rows
    // the statement returns are dropped, and error is written only on failure and may be null.
    int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc == SQLITE_OK) {
        char* msg = nullptr;
        rc = sqlite3_exec(db, sql, nullptr, nullptr, &msg);
        if (rc != SQLITE_OK && error)
            *error = QString::fromUtf8(msg ? msg : sqlite3_errstr(rc));
        sqlite3_free(msg);
    } else if (error) {
        *error = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
    }
    sqlite3_close_v2(db);
    return rc;
}

// Has to come before a file is converted or renamed. If handles are still counted after the close,
// a connection would go on working on the file under its old identity, so the move is refused.
void releasePooledHandles(const QString& path)
{
    db::SqliteFile::closeCachedHandles(path);
    if (db::SqliteFile::cachedHandleCount(path) != 0)
        throw Failure(db::err::kDriver, QStringLiteral("CEnvConfig"),
                      QStringLiteral("The database is still in use: ") + path);
}

QString readScript(const QString& name)
{
    const QString path = paths::resourceRoot() + QStringLiteral("/data/") + name;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw Failure(53, QStringLiteral("CEnvConfig"), QStringLiteral("File not found: ") + path);
    return QString::fromUtf8(f.readAll());
}

// The own server's folder must be a real, writable directory; created when missing.
void checkServerFolder(const QString& dir)
{
    // Failures are thrown as plain QString reasons, which StartInstance catches by that type,
    // traces, and turns into its fixed message.
    const QByteArray native = QFile::encodeName(dir);
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0) {
        // The second lstat fills st for the new folder, because the type checks below read it in
        // either case.
        if (errno != ENOENT || !QDir().mkpath(dir) || ::lstat(native.constData(), &st) != 0)
            throw QStringLiteral("cannot create the folder: ") + sysText(errno);
        // Only a folder created here has its access narrowed; one that was already there keeps its
        // permissions.
        paths::restrictToOwner(dir);
    }
    if (S_ISLNK(st.st_mode))
        throw QStringLiteral("the folder is a symbolic link");
    if (!S_ISDIR(st.st_mode))
        throw QStringLiteral("it is no directory");
    // Creating files in a directory, as SQLite does for its journals, takes both write and search
    // permission.
    if (::access(native.constData(), W_OK | X_OK) != 0)
        throw QStringLiteral("the folder is not writable: ") + sysText(errno);
}

// A value that is no number, or whose conversion raises, counts as not 1, which IsFirstRun treats
// as a set-up already done.
bool isNumberOne(const Variant& v)
{
    try {
        return v.isNumber() && v.toDouble() == 1.0;
    } catch (...) {
        return false;
    }
}

void putStr(Settings& settings, const QString& name, const QString& value)
{
    settings.PutOption(name, Variant(value), Settings::DataType::Str);
}

// Cleaning drops doubled and trailing slashes before one is added, so "/data//Temp/" and
// "/data/Temp" both become "/data/Temp/".
QString folderOption(const QString& path) { return QDir::cleanPath(QDir(path).absolutePath()) + u'/'; }

// A data root may lie under any folder name, ';' included.
QString sqliteCnStr(const QString& path)
{
    return QStringLiteral("Provider=SQLite;Data Source=") + db::ConnectionString::braceQuote(path);
}

}  // namespace

// ---- Connection strings ----

QString CEnvConfig::adminCnStr()
{
    // The catalog is Master, for which StartSQL skips its file check. This lets the set-up start
    // the server before the rules database exists.
    return QStringLiteral("Provider=SQLOLEDB;Persist Security Info=True;User ID=sa;Password=marblefinches;"
                          "Initial Catalog=Master;Data Source=")
           + db::ConnectionString::braceQuote(ComputerName::Get_ComputerName() + QStringLiteral("\\TallowindStd"));
}

QString CEnvConfig::defaultCnStr()
{
    // "(local)" means whichever machine reads the string, so the stored value does not depend on
    // the computer's name as the admin string does.
    return QStringLiteral("Provider=SQLOLEDB;Password=tundrawhisk;Persist Security Info=True;User ID=tallowind_sys;"
                          "Initial Catalog=TallowindDB;Data Source=")
           + QStringLiteral("(local)") + QStringLiteral("\\TallowindStd");
}

QString CEnvConfig::shapeCnStr()
{
    return QStringLiteral("Provider=MSDataShape;Data Provider=SQLOLEDB;Password=tundrawhisk;User ID=tallowind_sys;"
                          "Initial Catalog=TallowindDB;Persist Security Info=True;Data Source=")
           + QStringLiteral("(local)") + QStringLiteral("\\TallowindStd");
}

QString CEnvConfig::livePath() { return paths::dataRoot() + QStringLiteral("/databases/TallowindDB.sqlite"); }

// Lies in the same folder as the live file, because rename cannot move a file across file systems.
QString CEnvConfig::newPath() { return livePath() + QStringLiteral(".new"); }

void CEnvConfig::step(int n)
{
    if (stepHook_)
        stepHook_(n);
}

// ---- First-run decision ----

bool CEnvConfig::IsFirstRun()
{
    // There are three cases. Without a flag, the presence of the live file decides; with a flag
    // other than 1, the set-up counts as done unless its local catalog file is gone; with 1, the
    // marker in the database decides.
    const QString key = modConnectionString::productKey();
    C_Registry reg;
    Variant flag;
    GM_TRY
    {
        const qint32 handle = C_Registry::OpenKey(C_Registry::HKEY_LOCAL_MACHINE, key);
        const bool keyExists = handle != 0;
        if (handle)
            C_Registry::CloseKey(handle);
        if (keyExists)
            flag = reg.QueryValue(C_Registry::HKEY_LOCAL_MACHINE, key, kFlagName);
        if (!keyExists || flag.isEmpty()) {
            // Never set up, or set up by other means when the database is there.
            if (exists(livePath()))
                return false;
            if (!keyExists)
                reg.CreateNewKey(C_Registry::HKEY_LOCAL_MACHINE, key);
            // Written before the set-up begins, so that one broken off after the database was
            // installed is still pending at the next start. Without the flag, the live file alone
            // would then answer false.
            reg.SetKeyValue(C_Registry::HKEY_LOCAL_MACHINE, key, kFlagName, Variant(qint32(1)), C_Registry::REG_DWORD);
            return true;
        }
    }
    GM_CATCH("CEnvConfig.IsFirstRun")

    if (!isNumberOne(flag)) {
        // A set-up whose rules database has gone from the own server leaves
        // an editor that cannot work: the set-up is done again.
        bool catalogGone = false;
        // A missing file proves something only for the own server, so a string naming another one
        // is left alone. If any part of the check raises, catalogGone stays false and the set-up
        // counts as done.
        try {
            const QString cnStr = modConnectionString::GetCnStr();
            const QString catalog = GetParameter(QStringLiteral("Initial Catalog"), cnStr, QStringLiteral(";"));
            catalogGone = db::StoreResolver::isLocalInstance(
                              GetParameter(QStringLiteral("Data Source"), cnStr, QStringLiteral(";"))) &&
                          !catalog.isEmpty() && !exists(db::OwnServer::catalogPath(catalog));
        } catch (...) {
        }
        if (!catalogGone)
            return false;
        // Puts the flag back to 1 so that a repeated set-up which stops after installing the file
        // stays pending. A failed write does not change this call's answer.
        try {
            reg.SetKeyValue(C_Registry::HKEY_LOCAL_MACHINE, key, kFlagName, Variant(qint32(1)), C_Registry::REG_DWORD);
        } catch (...) {
        }
        return true;
    }
    // The flag may still be 1 because only the last registry write was missed, so the database
    // itself is asked. If the stored string does not start, it is overwritten with the default and
    // tried once more before the set-up is declared necessary.
    try {
        StartSQL(modConnectionString::GetCnStr());
    } catch (...) {
        try {
            BuildCnStr();
            StartSQL(modConnectionString::GetCnStr());
        } catch (...) {
            return true;
        }
    }
    QString marker;
    try {
        db::Connection conn(modConnectionString::GetCnStr());
        const db::Recordset rs =
            conn.execute(QStringLiteral("SELECT val FROM settings WHERE name = ?"), {Variant(kMarker)});
        // bof and eof together mean no row. No row, a NULL and an empty text all leave marker
        // empty, and so lead to the set-up.
        if (!(rs.bof() && rs.eof())) {
            const Variant v = rs.value(qint32(0));
            if (!v.isNull())
                marker = v.toString();
        }
    } catch (...) {
        return true;
    }
    if (marker.isEmpty())
        return true;
    // The marker shows that the set-up got as far as its final registry write, which is made up
    // for here. If it fails again, the next start simply takes the same look at the database.
    try {
        reg.SetKeyValue(C_Registry::HKEY_LOCAL_MACHINE, key, kFlagName, Variant(qint32(0)), C_Registry::REG_DWORD);
    } catch (...) {
    }
    return false;
}

// ---- First-run sequence and start tasks ----

bool CEnvConfig::DoFirstRunConfigTasks()
{
    // The order matters: steps 7 and 8 store options in the database that step 5 puts in place.
    // The marker is written before the registry flag, so a stop between the two is put right by
    // IsFirstRun, whereas the reverse order could record as done a database without a marker.
    GM_TRY
    {
        newBuilt_ = false;
        step(1);
        bool askFirst = true;
        ConfigureWinHTTPProxy(askFirst);
        trace(QStringLiteral("After Configure Proxy"), kFirstRun);
        step(2);
        BuildCnStr();
        trace(QStringLiteral("After BuildCnStr"), kFirstRun);
        step(3);
        const QString admin = adminCnStr();
        StartSQL(admin);
        trace(QStringLiteral("After StartSQL"), kFirstRun);
        step(4);
        LoadDBSchema(admin);
        trace(QStringLiteral("After LoadDBSchema"), kFirstRun);
        step(5);
        LoadBaseData(admin);
        trace(QStringLiteral("After Base Data Load"), kFirstRun);
        step(6);
        DoStartTasks();
        trace(QStringLiteral("After Normal Start Tasks"), kFirstRun);
        step(7);
        BuildShapeCnStr();
        trace(QStringLiteral("After BuildShapeCnStr"), kFirstRun);
        step(8);
        SetAppPathSettings();
        trace(QStringLiteral("After AppPathSettings"), kFirstRun);
        {
            Settings settings;
            putStr(settings, kMarker, Date::now().toIsoText());
        }
        step(9);
        C_Registry().SetKeyValue(C_Registry::HKEY_LOCAL_MACHINE, modConnectionString::productKey(), kFlagName,
                                 Variant(qint32(0)), C_Registry::REG_DWORD);
        trace(QStringLiteral("IsFirstRun Set to False"), kFirstRun);
        return true;
    }
    GM_CATCH("CEnvConfig.DoFirstRunConfigTasks")
}

bool CEnvConfig::DoStartTasks()
{
    // The empty string makes StartSQL use the stored string and so check the catalog it names. In
    // the set-up this therefore has to follow BuildCnStr and LoadBaseData. The false result does
    // not signal failure; a failure raises.
    GM_TRY
    {
        StartSQL(QString());
        trace(QStringLiteral("SQL Started Successfully"), kStartup);
        AlterDBTasks();
        trace(QStringLiteral("After AlterDBTasks"), kStartup);
        CIEOptions().DisableScriptDebugging(true);
        trace(QStringLiteral("After DisableScriptDebugging"), kStartup);
        return false;
    }
    GM_CATCH("CEnvConfig.DoStartTasks")
}

void CEnvConfig::AlterDBTasks()
{
    // The schema already declares attributes.column_type as a nullable
    // VARCHAR(3000); there is nothing to alter.
}

void CEnvConfig::ConfigureWinHTTPProxy(bool& /*AskFirst*/)
{
    // The HTTP transport takes its proxy only from the option "HttpProxy",
    // which the start routine applies; there is no second stack to align.
}

QString CEnvConfig::BuildCnStr()
{
    // Overwrites whatever string was stored, which is why IsFirstRun calls it only after the
    // stored one has failed.
    GM_TRY
    {
        const QString cnStr = defaultCnStr();
        modConnectionString::SetCnStr(cnStr);
        return cnStr;
    }
    GM_CATCH("CEnvConfig.BuildCnStr")
}

QString CEnvConfig::BuildShapeCnStr()
{
    // The result is the stored option; the returned string is empty. Needs the live rules
    // database, since Settings writes into it.
    GM_TRY
    {
        Settings settings;
        putStr(settings, QStringLiteral("ShapeCnStr"), shapeCnStr());
        return QString();
    }
    GM_CATCH("CEnvConfig.BuildShapeCnStr")
}

void CEnvConfig::SetAppPathSettings()
{
    // The paths are worked out afresh from the program's folder and the data root, so running the
    // set-up again after either has moved corrects the stored options.
    GM_TRY
    {
        const QString bin = QDir::cleanPath(QCoreApplication::applicationDirPath());
        const QString data = paths::dataRoot();
        const QString templates = folderOption(data + QStringLiteral("/Templates"));
        const QString temp = folderOption(data + QStringLiteral("/Temp"));
        const QString download = folderOption(data + QStringLiteral("/Download"));
        for (const QString& dir : {templates, temp, download})
            QDir().mkpath(dir);
        Settings settings;
        putStr(settings, QStringLiteral("OrlenkitPath"), bin + QStringLiteral("/Orlenkit"));
        putStr(settings, QStringLiteral("ConsolePath"), bin + QStringLiteral("/console"));
        putStr(settings, QStringLiteral("BramblerunPath"), bin + QStringLiteral("/Bramblerun"));
        putStr(settings, QStringLiteral("TemplatePath"), templates);
        putStr(settings, QStringLiteral("StringFileCreatePath"), temp);
        putStr(settings, QStringLiteral("DefaultDownloadPath"), download);
        putStr(settings, QStringLiteral("HelpFilePath"),
               QDir::cleanPath(QDir(paths::resourceRoot()).absoluteFilePath(QStringLiteral("help/index.html"))));
        // The base data's blank home page becomes the shipped start page.
        if (settings.GetOption(QStringLiteral("InternetDefaultHomePage")).toString() == u"about:blank") {
            const QString start =
                QDir::cleanPath(QDir(paths::resourceRoot()).absoluteFilePath(QStringLiteral("help/start.html")));
            putStr(settings, QStringLiteral("InternetDefaultHomePage"), QUrl::fromLocalFile(start).toString());
        }
    }
    GM_CATCH("CEnvConfig.SetAppPathSettings")
}

// ---- Server start ----

std::shared_ptr<SqlInstance> CEnvConfig::StartSQL(const QString& CnStr)
{
    GM_TRY
    {
        const QString cnStr = CnStr.isEmpty() ? modConnectionString::GetCnStr() : CnStr;
        const QString user = GetParameter(QStringLiteral("User ID"), cnStr, QStringLiteral(";"));
        const QString password = GetParameter(QStringLiteral("Password"), cnStr, QStringLiteral(";"));
        std::shared_ptr<SqlInstance> instance;
        try {
            instance = StartInstance(user, password, ComputerName::Get_ComputerName() + QStringLiteral("\\TallowindStd"));
        } catch (...) {
            // The first failure is dropped, and the caller sees only this attempt's. With the
            // default string the name tried here is "(local)\TallowindStd".
            instance = StartInstance(user, password,
                                     GetParameter(QStringLiteral("Data Source"), cnStr, QStringLiteral(";")));
        }
        // "master" names the server itself; any other catalog must be usable
        // when its file is there (a missing one is created later).
        const QString catalog = GetParameter(QStringLiteral("Initial Catalog"), cnStr, QStringLiteral(";"));
        if (!catalog.isEmpty() && catalog.compare(QStringLiteral("master"), Qt::CaseInsensitive) != 0) {
            const QString path = db::OwnServer::catalogPath(catalog);
            // Missing and NoSettings pass as well as Rules, so a successful start does not prove
            // that the rules tables are there. A lock that outlasts the wait is reported as a
            // timeout, apart from a damaged file.
            const Probe p = probe(path, busyLimitMs_);
            if (p.kind == FileKind::Unusable && isBusy(p.rc))
                throw timeoutExpired();
            if (p.kind == FileKind::Unusable || p.kind == FileKind::NotDatabase)
                throw Failure(db::err::kDriver, QStringLiteral("SQLOLEDB.1"),
                              QStringLiteral("Cannot open database \"%1\": %2: %3").arg(catalog, p.reason, path));
        }
        return instance;
    }
    GM_CATCH("CEnvConfig.StartSQL(CnStr)", CnStr)
}

std::shared_ptr<SqlInstance> CEnvConfig::StartInstance(const QString& UserName, const QString& Password,
                                                       const QString& DataSourceName)
{
    // No process is launched: starting means that the name denotes the own server and that its
    // folder can be used, or created. The specific reason for a refusal goes to the trace, while
    // the caller gets one fixed text.
    GM_TRY
    {
        const QString dir = paths::dataRoot() + QStringLiteral("/databases");
        if (!db::StoreResolver::isLocalInstance(DataSourceName)) {
            trace(QStringLiteral("Cannot start ") + DataSourceName + QStringLiteral(": it is not the own server (")
                      + dir + u')',
                  kSqlDmo);
            throw Failure(kCannotStart, QStringLiteral("StartInstance"), cannotStartText());
        }
        try {
            checkServerFolder(dir);
        } catch (const QString& reason) {
            trace(QStringLiteral("Cannot start ") + DataSourceName + QStringLiteral(": ") + dir + QStringLiteral(": ")
                      + reason,
                  kSqlDmo);
            throw Failure(kCannotStart, QStringLiteral("StartInstance"), cannotStartText());
        }
        trace(QStringLiteral("After Instance Start: ") + DataSourceName, kSqlDmo);
        trace(QStringLiteral("After Instance Connect: ") + UserName + u'\\'
                  + (Password.isEmpty() ? QString() : QStringLiteral("****")),
              kSqlDmo);
        trace(QStringLiteral("Successful Connection After 0 seconds"), kSqlDmo);
        return std::make_shared<SqlInstance>(DataSourceName, UserName);
    }
    GM_CATCH("CEnvConfig.StartInstance(UserName,Password,DataSourceName)", UserName, Password, DataSourceName)
}

QString CEnvConfig::GetParameter(const QString& sParam, const QString& sConnectString, const QString& sEndDelimiter)
{
    GM_TRY { return modConnectionString::GetParameter(sParam, sConnectString, sEndDelimiter); }
    GM_CATCH("CEnvConfig.GetParameter(sParam,sConnectString,sEndDelimiter)", sParam, sConnectString, sEndDelimiter)
}

// ---- Database scripts ----

void CEnvConfig::LoadDBSchema(const QString& sCnStr)
{
    // A Rules file is kept, an Unusable one raises, and the other kinds lead to a build. The live
    // file is not changed here even then; LoadBaseData swaps it.
    GM_TRY
    {
        newBuilt_ = false;
        const QString live = livePath();
        const Probe p = probe(live, busyLimitMs_);
        if (p.kind == FileKind::Unusable)
            throw Failure(db::err::kDriver, QStringLiteral("CEnvConfig"),
                          QStringLiteral("The rules database cannot be opened: %1: %2").arg(live, p.reason));
        if (p.kind == FileKind::Rules)
            return;  // a complete database is kept; what it holds survives
        const QString fresh = newPath();
        try {
            // Clears what an interrupted set-up left. discard hides its failures, so the loop
            // after it raises for anything that could not be removed; otherwise the scripts would
            // run on top of old content.
            discard(fresh);
            for (const QString& path : {fresh, fresh + QStringLiteral("-wal"), fresh + QStringLiteral("-shm"),
                                        fresh + QStringLiteral("-journal")})
                removeIfPresent(path);
            StartSQL(sCnStr);
            // The rules database holds passwords: its owner's alone from the
            // first byte, whatever the umask (Create keeps a file it finds).
            db::SqliteFile::create(fresh, db::SqliteFile::Access::OwnerOnly);
            Database().Create(sqliteCnStr(fresh));
            db::Connection conn(sqliteCnStr(fresh));
            db::ScriptRunner::run(conn, readScript(QStringLiteral("DBSchema.sql")),
                                  db::ScriptRunner::Placeholders{
                                      {QStringLiteral("***DBName***"), kDbName},
                                      {QStringLiteral("***DataPath***"), db::OwnServer::databasesDir() + u'/'}});
            conn.close();
            // Set only after the whole script has run, so that LoadBaseData cannot take up a
            // half-built file.
            newBuilt_ = true;
        } catch (...) {
            discard(fresh);
            throw;
        }
    }
    GM_CATCH("CEnvConfig.LoadDBSchema(sCnStr)", sCnStr)
}

void CEnvConfig::LoadBaseData(const QString& sCnStr)
{
    GM_TRY
    {
        if (!newBuilt_)
            return;  // the live database was kept
        const QString fresh = newPath();
        try {
            StartSQL(sCnStr);
            {
                // The inner block ends the connection's life before installNewDatabase, which
                // refuses to go on while handles to this file are counted.
                db::Connection conn(sqliteCnStr(fresh));
                db::ScriptRunner::run(conn, readScript(QStringLiteral("DBInsert.sql")),
                                      db::ScriptRunner::Placeholders{{QStringLiteral("***DBName***"), kDbName}});
            }
            installNewDatabase();
        } catch (...) {
            // Both the flag and the file are given up, so another attempt has to begin again with
            // LoadDBSchema.
            newBuilt_ = false;
            discard(fresh);
            throw;
        }
        newBuilt_ = false;
    }
    GM_CATCH("CEnvConfig.LoadBaseData(sCnStr)", sCnStr)
}

void CEnvConfig::installNewDatabase()
{
    // The new file is finished and checked before the live one is touched, so a fault found in it
    // leaves the old database in its place.
    const QString fresh = newPath();
    const QString live = livePath();
    const QString dir = QFileInfo(live).absolutePath();

    // The new database becomes one complete file in rollback-journal mode;
    // the pool sets WAL again when it opens it as the live database.
    releasePooledHandles(fresh);
    QString error;
    // Leaving WAL mode folds the log into the main file and removes the log, which needs the
    // database to itself; hence the release of the pooled handles before it.
    if (execOwn(fresh, "PRAGMA journal_mode=DELETE", &error) != SQLITE_OK)
        throw Failure(db::err::kDriver, QStringLiteral("CEnvConfig"),
                      QStringLiteral("Cannot finish the new rules database %1: %2").arg(fresh, error));
    // The final rename moves the main file alone, so a companion still present would be left
    // behind with whatever it holds.
    for (const char* c : kCompanions) {
        if (exists(fresh + QLatin1String(c)))
            throw Failure(db::err::kDriver, QStringLiteral("CEnvConfig"),
                          QStringLiteral("The new rules database is not complete: %1 remains").arg(fresh + QLatin1String(c)));
    }

    if (exists(live)) {
        releasePooledHandles(live);
        // Fold a WAL into the file so the backup is whole; a file that is no
        // database is moved as it is.
        execOwn(live, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr);
        const Date now = Date::now();
        const QString stamp = now.toDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        QString backup;
        // The stamp counts whole seconds, so a second backup within the same second would
        // overwrite the first. A taken name is followed by one with "-1" before ".bak", then "-2",
        // until one is free.
        for (int n = 0;; ++n) {
            backup = live + u'.' + stamp + (n ? QStringLiteral("-%1").arg(n) : QString()) + QStringLiteral(".bak");
            bool taken = exists(backup);
            // A stray companion also makes a name unusable, because SQLite would take it for part
            // of the new backup.
            for (const char* c : kCompanions)
                taken = taken || exists(backup + QLatin1String(c));
            if (!taken)
                break;
        }
        renameOrRaise(live, backup);
        // The checkpoint's result above is ignored, so a log may still hold data. Renamed to
        // match, it stays with its backup, and it is no longer there for the new live database to
        // pick up.
        for (const char* c : kCompanions) {
            if (exists(live + QLatin1String(c)))
                renameOrRaise(live + QLatin1String(c), backup + QLatin1String(c));
        }
    }
    // The rename is atomic, so the live name shows either no file or the complete new one. If the
    // run stops just before it, the next LoadDBSchema finds the file Missing and builds again.
    renameOrRaise(fresh, live);
    syncDirectory(dir);
}

// ---- Run documents ----

void CEnvConfig::PurgeDocDB()
{
    // The savepoint is released only after both deletes, so either both tables are emptied or
    // neither is.
    GM_TRY
    {
        db::Connection conn(modConnectionString::GetCnStr());
        conn.savepoint();
        try {
            conn.executeNonQuery(QStringLiteral("DELETE FROM task_inst_doc_results_by_ent"));
            conn.executeNonQuery(QStringLiteral("DELETE FROM task_instance_docs"));
        } catch (...) {
            // A failing rollback is swallowed so that the throw below passes on the error of the
            // delete that caused it.
            try {
                conn.rollbackTo();
            } catch (...) {
            }
            throw;
        }
        conn.release();
    }
    GM_CATCH("CEnvConfig.PurgeDocDB")
}
