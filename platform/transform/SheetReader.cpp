/*
 * Turns source rows into rows shaped for a pump's destination. read() fetches a workbook's table
 * and passes it to convert(), which runs() of the rules database also reach through Package with
 * their own rows. Source columns are resolved to positions once, before any row is touched, so a
 * missing column is reported even for an empty source.
 */
#include "platform/transform/SheetReader.h"

#include "platform/transform/Conversion.h"
#include "platform/transform/TransformErrors.h"

namespace transform {

SheetReader::Rows SheetReader::convert(const std::vector<QString>& names, const Rows& rows,
                                       const std::vector<Transformation>& transformations, bool date1904,
                                       const QString& objectForMessages)
{
    struct Map {
        qsizetype from;
        const ColumnDef* to;
    };
    std::vector<Map> maps;
    for (const Transformation& t : transformations) {
        // Columns are paired by index, and a surplus on either side is ignored.
        for (size_t i = 0; i < t.source.size() && i < t.destination.size(); ++i) {
            qsizetype found = -1;
            // The first match wins when names repeat.
            for (qsizetype k = 0; k < qsizetype(names.size()) && found < 0; ++k)
                if (names[size_t(k)].compare(t.source[i].name, Qt::CaseInsensitive) == 0)
                    found = k;
            if (found < 0)
                err::raise(err::kMissingObject,
                           QStringLiteral("The worksheet %1 has no column %2.").arg(objectForMessages, t.source[i].name));
            maps.push_back({found, &t.destination[i]});
        }
    }
    Rows out;
    out.reserve(rows.size());
    for (size_t r = 0; r < rows.size(); ++r) {
        std::vector<Variant> row;
        row.reserve(maps.size());
        for (const Map& m : maps) {
            // A row may be shorter than the header; the cells it lacks count as NULL and still go
            // through convertValue().
            const Variant v = size_t(m.from) < rows[r].size() ? rows[r][size_t(m.from)] : Variant::null();
            try {
                row.push_back(convertValue(v, *m.to, date1904));
            } catch (Failure& f) {
                // Only the description changes, so callers still see the original error number.
                f.setDescription(QStringLiteral("Row %1, column %2: %3").arg(r + 1).arg(m.to->name, f.description()));
                throw;
            }
        }
        out.push_back(std::move(row));
    }
    return out;
}

SheetReader::Rows SheetReader::read(WorkbookConnection& workbook, const QString& sqlOrSheet,
                                    const std::vector<Transformation>& transformations)
{
    const WorkbookConnection::Table table = workbook.select(sqlOrSheet);
    return convert(table.columns, table.rows, transformations, workbook.date1904(), sqlOrSheet);
}

}  // namespace transform
