// Output-database management: creates and drops the store a connection
// string names (the own server's catalogs, SQLite files, SQL Server and
// MySQL/MariaDB databases; workbooks are never created), points a
// connection string at another database, and turns display names into safe
// object names within the provider's name-length limit (table `providers` of
// the rules database). Holds only the rules connection string; every call
// opens and closes its own connections. One thread.
#pragma once

#include <QString>

#include "platform/data/Recordset.h"
#include "platform/data/StoreInfo.h"
#include "platform/runtime/Export.h"
#include "platform/runtime/Failure.h"

class GM_EXPORT Database {
public:
    static constexpr qint32 kCreateWithoutCnStr = qint32(0xB735CB8Cu);  // -1221211252
    static constexpr qint32 kDropWithoutCnStr = qint32(0xC1B35A9Au);    // -1045210470
    static constexpr qint32 kUnsupportedProvider = qint32(0xBCD0239Au); // -1127210086

    // Takes the rules connection string of the library module.
    Database();

    // Drops the store. File stores (SQLite files, workbooks) drop exactly
    // their Data Source file and ignore DBName; the own server and SQL Server
    // drop DBName (when given) or the Initial Catalog. A database that does
    // not exist on a server is no error; every other failure raises.
    void Drop(const QString& CnStr, const QString& DBName = QString());
    // Creates the store and returns the connection string that names it. An
    // existing database is no error; every other failure raises.
    QString Create(const QString& CnStr, const QString& DBName = QString());
    // Name with the cleaning table applied, "_" in front, upper-cased and cut
    // to the max_name_length of CnStr's provider (the "Default" row when the
    // provider has none). Raises when neither row exists or the limit is Null
    // or negative.
    QString MakeName(const QString& Name, const QString& CnStr = QString());

    // CnStr with Initial Catalog set to DBName for SQL Server strings (also
    // the own server); Jet and other strings unchanged.
    QString ChangeDefaultDB(const QString& CnStr, const QString& DBName);
    // The `providers` row of Provider as ProviderId, PageLength,
    // MaxVarcharSize, MaxNameLength; empty when there is none.
    db::Recordset GetProviderProperties(const QString& Provider);
    // Deletes the workbook file named by a Jet workbook string.
    void DropJet(const QString& CnStr);

    // The provider dispatch of Create and Drop for a classified string (the
    // reported provider compared exactly, then the resolver's kind).
    QString createStore(const db::StoreInfo& info, const QString& CnStr, const QString& DBName);
    void dropStore(const db::StoreInfo& info, const QString& CnStr, const QString& DBName);

    // The unsupported-provider error; source "Database.Create" or "Database.Drop".
    static Failure unsupportedProvider(const QString& source, const QString& reportedProvider);

private:
    bool CreateSQL(const QString& CnStr);
    void DropSQL(const QString& CnStr);
    void CreateMySQL(const QString& CnStr);
    void createOwnCatalog(const QString& catalog);
    void dropOwnCatalog(const QString& catalog);

    QString rulesCnStr_;  // the rules database, read once at construction
};
