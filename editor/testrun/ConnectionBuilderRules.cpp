/*
 * Maps connection strings to the builder's views and back. classifyStart asks the store resolver
 * for the kind and reads the matching box value; the other functions build a string from what a
 * box holds. File paths go in quoted, while a database name goes in bare and is therefore checked
 * first.
 */
#include "editor/testrun/ConnectionBuilderRules.h"

#include "editor/testrun/ConnectionString.h"
#include "platform/data/ConnectionString.h"
#include "platform/data/StoreInfo.h"
#include "platform/data/StoreResolver.h"

namespace ConnectionBuilderRules {

Start classifyStart(const QString& cnStr)
{
    Start s;
    db::StoreInfo info;
    try {
        info = db::StoreResolver::resolve(cnStr);
    } catch (...) {
        // A refused string is no error here: the default Start means the connection-string view
        // with an empty box.
        return s;
    }
    const db::ConnectionString parsed = db::ConnectionString::parse(cnStr);
    switch (info.kind) {
    case db::StoreKind::ExcelWorkbook:
        s.view = StartView::Excel;
        s.box = parsed.get(QStringLiteral("Data Source"));
        break;
    case db::StoreKind::OwnServer:
        s.view = StartView::Local;
        s.box = parsed.get(QStringLiteral("Initial Catalog"));
        break;
    case db::StoreKind::SqliteFile:
    // Access files share the SQLite file view, since both are named by a path alone.
    case db::StoreKind::Access:
        s.view = StartView::SqliteFile;
        s.box = parsed.get(QStringLiteral("Data Source"));
        break;
    case db::StoreKind::MySql:
        s.view = StartView::MySql;
        break;
    default:
        break;
    }
    return s;
}

QString localString(const QString& rulesCnStr, const QString& catalog)
{
    // Both writes go into the system's own string, which holds both names.
    const QString withSource = testrun::ConnectionString::SetParameter(
        QStringLiteral("Data Source"), rulesCnStr, QStringLiteral(";"), QStringLiteral("(local)\\TALLOWINDSTD"));
    // SetParameter does no quoting, so a name such as "a;b" would split the string. A name that
    // fails the check is written as an empty catalog instead.
    return testrun::ConnectionString::SetParameter(QStringLiteral("Initial Catalog"), withSource, QStringLiteral(";"),
                                                   isDatabaseName(catalog) ? catalog : QString());
}

QString sqliteFileString(const QString& path)
{
    return QStringLiteral("Provider=SQLite;Data Source=") + db::ConnectionString::quoteValue(path);
}

QString excelString(const QString& path)
{
    return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + db::ConnectionString::quoteValue(path) +
           QStringLiteral(";Extended Properties=\"Excel 8.0;\";Persist Security Info=False");
}

QString typedFileString(const QString& path, bool sqliteFile, bool workbook)
{
    if (path.isEmpty())
        return {};
    // The SQLite choice wins if both flags are set.
    if (sqliteFile)
        return sqliteFileString(path);
    return workbook ? excelString(path) : QString();
}

QString fileNeededText()
{
    return QStringLiteral("A file is needed.  Choose one with the button beside the box, or type its path.");
}

bool isDatabaseName(const QString& name)
{
    if (name.isEmpty() || name.size() > 128)
        return false;
    for (const QChar c : name)
        if (!(c == u'_' || (c.unicode() < 128 && c.isLetterOrNumber())))
            return false;
    return true;
}

}  // namespace ConnectionBuilderRules
