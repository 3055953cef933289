// The sheet views: read-only SQLite tables over the sheets of a workbook, one
// per sheet and header mode, made by makeView and served by kViewModule (the
// module's aux is the session's list of views; argument 3 of a view table is
// its index there). A view is a copy: it never changes once made, so tables on
// it read the sheet as it was when the view was made.
#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <sqlite3.h>
#include <vector>

#include "platform/workbook/Workbook.h"

namespace db {

// A read-only view of one sheet: the declared columns (visible first, then
// the hidden positional names) with the sheet column each reads, and the
// data rows as a reader sees them.
struct WorkbookSheetView {
    QStringList columns;
    std::vector<bool> hidden;
    std::vector<qsizetype> source;  // sheet column of each declared column
    std::vector<std::vector<wb::CellValue>> rows;
    // Per sheet column: the formula cells of the rows that hold no stored
    // result (they read as NULL).
    std::vector<qint64> withoutResult;
};

// A cell as a table's text: numbers in 15 significant digits, Booleans as
// True/False, dates as yyyy-MM-dd HH:mm:ss; empty for an empty cell.
QString cellText(const wb::CellValue& cell);

// Gives each column its name by the tables' rule: the header cell, F<n> for
// an empty or repeated one (n its 1-based sheet column), F<n>_<k> for a
// repeated F<n>. Names compare without case; one set lookup per name keeps
// a sheet of any width linear.
class ColumnNamer {
public:
    bool taken(const QString& name) const { return names_.contains(name.toCaseFolded()); }
    QString add(QString name, qsizetype column)
    {
        if (name.isEmpty() || taken(name))
            name = QStringLiteral("F%1").arg(column + 1);
        for (int extra = 1; taken(name); ++extra)
            name = QStringLiteral("F%1_%2").arg(column + 1).arg(extra);
        names_.insert(name.toCaseFolded());
        return name;
    }

private:
    QSet<QString> names_;
};

extern const sqlite3_module kViewModule;

// The view of a sheet in a header mode: every column up to the widest row,
// or, when that declares more columns than SQLite allows (maxColumns), the
// columns the sheet uses; null with *whyNot when even those are too many.
std::shared_ptr<WorkbookSheetView> makeView(const wb::Worksheet& sheet, const QString& viewName, bool headerRow,
                                            int maxColumns, QString* whyNot);

}  // namespace db
