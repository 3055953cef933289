// The sheet views: read-only SQLite tables over the sheets of a workbook, one
// per sheet and header mode, made by makeView and served by kViewModule (the
// module's aux is the session's list of views; argument 3 of a view table is
// its index there). A view reads the cells of the session's model where they
// are, without a copy: the model a view reads never changes while the view
// reads it (the session makes its views anew whenever its model changes, and
// detaches the old ones first, which then read no rows).
#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <memory>
#include <sqlite3.h>
#include <vector>

#include "platform/workbook/Workbook.h"

namespace db {

// A read-only view of one sheet: the declared columns (visible first, then
// the hidden positional names) with the sheet column each reads, and the
// data rows as a reader sees them (wb::resolved).
struct WorkbookSheetView {
    QStringList columns;
    std::vector<bool> hidden;
    std::vector<qsizetype> source;  // sheet column of each declared column
    // The model's sheet read, null once detached; its rows from firstRow on
    // (1 under a header row) are the view's rows.
    mutable const wb::Worksheet* sheet = nullptr;
    qsizetype firstRow = 0;
    // Per sheet column: the formula cells of the rows that hold no stored
    // result (they read as NULL), counted when the view was made.
    std::vector<qint64> withoutResult;

    qsizetype rowCount() const { return sheet ? std::max<qsizetype>(sheet->rowCount() - firstRow, 0) : 0; }
    // Called before the model the view reads changes or goes.
    void detach() const { sheet = nullptr; }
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
// The view reads sheet, which must stay as it is until the view is detached.
std::shared_ptr<WorkbookSheetView> makeView(const wb::Worksheet& sheet, const QString& viewName, bool headerRow,
                                            int maxColumns, QString* whyNot);

}  // namespace db
