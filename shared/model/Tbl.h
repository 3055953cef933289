// Makes, completes and empties the output table of one dataset in the
// dataset's store, in that store's dialect: SQL Server (as DDL text over
// ODBC), MySQL/MariaDB, SQLite (the own server, with "##"+prefix names for
// test runs, and SQLite files) and .xlsx workbooks (one sheet per dataset).
// Every name from a dataset is quoted for its dialect. A table that exists is
// completed, never replaced, and keeps its rows. One thread.
//
// A MySQL/MariaDB table the run makes is the run's to shape: a column it
// has already is changed to the dataset's definition. In a table the user
// made, a column that holds what the run writes is never altered at its
// creation; a text column whose values a run finds too long grows its size
// alone (growMySqlColumn), within its type family, to what those values need
// and never past the field's size, with the rest of the definition the
// server reports kept (character set, collation, NULL, default, comment,
// generation), written in the session's own sql_mode; nothing is narrowed
// and no number, decimal, date or enum column becomes text. It grows only as
// far as every key over it keeps its kind (a UNIQUE key never made a HASH
// one, a key never made a prefix of the column) and the row stays within the
// server's size, as the server answers on a temporary copy of the table (of
// its columns and the keys that matter where the server makes no copy LIKE
// it: FULLTEXT, partitions); longer values are cut, and said with that limit.
// A growth the server refuses for any other reason (a system-versioned
// table, a foreign key) leaves the column as it is, and the run's rows whose
// values do not fit it are refused by the server at their rows
// (growthRefused). Each growth, with the keys and generated columns it
// touched and what the server reads back of the column's other attributes,
// or the reason none was made, is a trace line.
//
// Every ALTER a run makes on a table it did not make (a column it adds, a
// growth, a growth put back, a change checked on a copy) keeps every key of
// the table of the kind declared: the keys are compared whole after it, and
// a key the server rebuilt of its own accord (MariaDB makes a UNIQUE key
// USING HASH over a short column BTREE on any ALTER) is declared again as it
// was, keeping its name, parts, comment and IGNORED (its place among the
// keys in SHOW CREATE TABLE is then after the others). A change whose keys
// cannot be had back is undone (a growth) or refused (a column added).
//
// A workbook's sheet is read and completed under the workbook's writer lock
// (one transaction of its session), so runs starting together into one sheet
// neither add a column twice nor miss one another added. A SQLite table the
// user made keeps what they made: a column whose declared VARCHAR(n) would
// cut the dataset's values, or a surrogate key it lacks, is changed by
// SQLite's own table rebuild (a new table from the old one's CREATE text with
// only that column's type changed or the key added, its rows copied with
// their rowids, then its indexes and triggers made again; views and other
// tables' triggers are left as they are), and each rebuild, or the reason
// none was made, is a trace line. The table's CREATE text is read in one
// linear pass (revisedSqliteCreate); a text it cannot read is left as it is
// and said. A rebuild and the columns added after it are one transaction;
// a STRICT table gets the run's columns as TEXT.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <utility>
#include <vector>

#include "platform/data/ConnectionBackend.h"
#include "platform/data/ReadOnlyStatement.h"
#include "platform/runtime/Export.h"

namespace db {
class Connection;
}
class Entity;

class GM_EXPORT Tbl {
public:
    // One output column; size 0 or less means unlimited.
    struct Column {
        QString name;
        qint32 size = 0;
    };
    // What the DDL reads of a dataset.
    struct Shape {
        QString tableName;
        std::vector<Column> fields;
        std::vector<Column> metaColumns;
        QString pkColumn;
        bool isPKSurrogate = false;
    };
    // A DDL statement with its fallback (empty: none) and whether a failure
    // of the statement (or of its fallback) ends the creation.
    struct Statement {
        QString sql;
        QString fallback;
        bool raises = false;
    };

    Tbl();
    ~Tbl();
    Tbl(const Tbl&) = delete;
    Tbl& operator=(const Tbl&) = delete;

    // Creates the output database when missing, then creates or completes
    // Ent's table. Every failure is raised.
    bool Create(const QString& CnStr, const std::shared_ptr<Entity>& Ent, bool UseTmpTbls,
                const QString& UniqueTblPrefix = QString());
    // Empties Ent's table (a workbook: its sheet below the header). Raises
    // nothing; a failure (a refused rules database among them) leaves one
    // trace line.
    void DeleteTableData(const QString& CnStr, const std::shared_ptr<Entity>& Ent);

    static Shape shapeOf(Entity& Ent);
    // The statements of a SQL Server creation of table T.
    static std::vector<Statement> sqlServerStatements(const Shape& shape, const QString& T);
    static std::vector<Statement> mySqlStatements(const Shape& shape);
    // The one CREATE TABLE IF NOT EXISTS of a SQLite store; typed false
    // gives the workbook form (every column TEXT, no key).
    static QString sqliteCreateStatement(const Shape& shape, const QString& T, bool typed = true);
    // The CREATE TABLE text of a SQLite table, as its schema keeps it,
    // revised for a rebuild: the table named newName (quoted by the caller),
    // each column named in retyped (any case) declared with its new type,
    // and the definitions in added placed after the last column; every other
    // byte as it was (constraints, defaults, collations, comments, table
    // options). Empty when the text holds no column list this reads.
    static QString revisedSqliteCreate(const QString& createSql, const QString& newName,
                                       const std::vector<std::pair<QString, QString>>& retyped,
                                       const QStringList& added);
    // The definition MySQL/MariaDB reports for column name (any case) in
    // the SHOW CREATE TABLE text create, given in a session of sql_mode
    // mode, split as its type and the rest ("varchar(10)", " CHARACTER SET
    // latin1 ... COMMENT 'x'"), the rest written to be read back in that
    // mode; empty when no line defines it. The server writes one column a
    // line, its name in backquotes, or in double quotes under ANSI_QUOTES
    // (the quote doubled in it), and its strings with backslash escapes
    // whatever the mode: under NO_BACKSLASH_ESCAPES each string of the rest
    // is written again in that mode's form, so its text reads back the same.
    // Linear in the text.
    static std::pair<QString, QString> mySqlColumnDefinition(const QString& create, const QString& name,
                                                             db::MySqlMode mode = {});
    // What a growth left a column holding: its size in characters, and why
    // it holds no more than that ("" when it holds what was asked).
    struct Growth {
        qint64 holds = 0;
        QString limit;
    };
    // Grows column (any case) of the user's table in cnStr's MySQL/MariaDB
    // store towards values of `needs` characters, never past cap (the
    // field's size; 0 or less: none), on conn outside any transaction (the
    // server commits around the change). Raises what the server raises
    // reading the table.
    static Growth growMySqlColumn(db::Connection& conn, const QString& cnStr, const QString& table,
                                  const QString& column, qint64 needs, qint32 cap);
    // Whether the server refused the last growth this process tried of
    // column (any case) of table in cnStr's MySQL/MariaDB store (a refusal
    // other than a size the server cannot make): the run then gives such a
    // column its values whole, and the server refuses, at its row, a value
    // that does not fit. Any thread.
    static bool growthRefused(const QString& cnStr, const QString& table, const QString& column);
    static QString deleteStatement(const QString& tableName, db::Dialect dialect);
    // Raises 0x8524E4FC when CnStr reaches the rules database under any
    // spelling: the installed rules catalog or the database the rules
    // connection string names. Creation, clearing and every extraction's
    // first row into a store pass it first, so nothing is written there.
    static void refuseRulesCatalog(const QString& CnStr, const QString& source);

private:
    void createSql(const QString& CnStr, const Shape& shape, const QString& T, bool UseTmpTbls);
    void createMySql(const QString& CnStr, const Shape& shape);
    void createSqlite(const QString& CnStr, const Shape& shape, const QString& T, bool typed);
    // Creates T, or adds the columns it lacks and changes those that must,
    // inside the caller's transaction; checkForeignKeys: a rebuild checks
    // the table's foreign keys (the caller turned them off for it).
    static void completeSqlite(db::Connection& conn, const Shape& shape, const QString& T, bool typed,
                               bool checkForeignKeys);

    std::unique_ptr<db::Connection> kept_;  // the creating connection of a temporary SQL Server table
};
