// The connection builder's string rules, apart from its window: which view a
// string opens in (by the resolver's store kind, never by substrings), and
// the strings the local, SQLite-file and Excel views build.
#pragma once

#include <QString>

namespace ConnectionBuilderRules {

enum class StartView { ConnectionString, Local, SqliteFile, Excel, MySql };

struct Start {
    StartView view = StartView::ConnectionString;
    QString box;  // the file box or the database-name box of the view
};

// The view of cnStr and what its box shows; a string the resolver refuses
// opens the connection-string view.
Start classifyStart(const QString& cnStr);

// rulesCnStr with Data Source "(local)\TALLOWINDSTD" and the given catalog.
QString localString(const QString& rulesCnStr, const QString& catalog);
// "Provider=SQLite;Data Source=<path>", the path quoted when it needs it.
QString sqliteFileString(const QString& path);
// The Jet "Excel 8.0" string of a workbook path.
QString excelString(const QString& path);
// The string a typed file path names for the chosen file store (an SQLite
// file or a workbook), "" for an empty path or any other store: a typed
// path is taken as typed, as a chosen one is, and an emptied box names no
// store at all.
QString typedFileString(const QString& path, bool sqliteFile, bool workbook);
// What OK or Next says while a file store's box is empty.
QString fileNeededText();
// Letters, digits and "_" only, at most 128 characters.
bool isDatabaseName(const QString& name);

}  // namespace ConnectionBuilderRules
