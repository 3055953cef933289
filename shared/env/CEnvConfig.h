// The environment of this installation: decides at every start whether the
// first-run set-up still has to run, runs it (connection strings, the rules
// database TallowindDB on the system's own server built from the two
// scripts, the start tasks, the folder options), and "starts" the own server
// (checks its folder and the catalog a connection string names).
//
// The rules database is replaced only by a complete new one, built beside it
// as TallowindDB.sqlite.new; the file it replaces becomes a timestamped
// backup, and backups are never deleted. The set-up is complete only when
// the option FirstRunCompleted is set, and every step may run again. Holds
// no state between calls apart from its test seams; one thread.
#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "platform/runtime/Export.h"
#include "shared/env/SqlInstance.h"

class GM_EXPORT CEnvConfig {
public:
    // Error number and texts of a server start that cannot succeed.
    static constexpr qint32 kCannotStart = qint32(0x8D7CF731u);
    static constexpr qint32 kTimeoutExpired = qint32(0x80040000u);

    bool IsFirstRun();
    // True when every step completed; a failing step raises and the set-up
    // stays pending.
    bool DoFirstRunConfigTasks();
    // Always false.
    bool DoStartTasks();
    void AlterDBTasks();
    // The proxy comes from the option "HttpProxy", applied by the start
    // routine; nothing to synchronise here.
    void ConfigureWinHTTPProxy(bool& AskFirst);
    // Starts the own server under the computer name, then under the string's
    // Data Source (empty: the stored rules string), and checks the catalog it
    // names.
    std::shared_ptr<SqlInstance> StartSQL(const QString& CnStr = {});
    // Empties the run documents and their per-dataset results in one
    // transaction.
    void PurgeDocDB();

    // Library-internal steps.
    QString BuildCnStr();
    QString BuildShapeCnStr();
    void SetAppPathSettings();
    std::shared_ptr<SqlInstance> StartInstance(const QString& UserName, const QString& Password,
                                               const QString& DataSourceName);
    QString GetParameter(const QString& sParam, const QString& sConnectString, const QString& sEndDelimiter);
    void LoadDBSchema(const QString& sCnStr);
    void LoadBaseData(const QString& sCnStr);

    // The fixed connection strings.
    static QString adminCnStr();    // the computer name's instance, never stored
    static QString defaultCnStr();  // the rules database
    static QString shapeCnStr();
    // The live rules database file, and its replacement while it is built.
    static QString livePath();
    static QString newPath();

    // Test seams: a hook called with the number of each set-up step (1…9)
    // before it runs, and the lock wait of the database checks (default
    // 300,000 ms).
    void setStepHook(std::function<void(int step)> hook) { stepHook_ = std::move(hook); }
    void setBusyLimitMs(int ms) { busyLimitMs_ = ms; }

private:
    void step(int n);
    void installNewDatabase();

    std::function<void(int)> stepHook_;
    int busyLimitMs_ = 300000;
    bool newBuilt_ = false;  // LoadDBSchema built newPath() in this set-up; LoadBaseData installs it
};
