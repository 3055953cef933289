// Reads a pump's workbook source and converts it for a transformation: the
// transformation's source columns, found by name without letter case, each
// converted to the data type of its destination column. The pumps and the
// import validation read workbooks through this one path.
#pragma once

#include <QString>
#include <vector>

#include "platform/runtime/Export.h"
#include "platform/runtime/Variant.h"
#include "platform/transform/PackageModel.h"
#include "platform/transform/WorkbookConnection.h"

namespace transform {

class GM_EXPORT SheetReader {
public:
    using Rows = std::vector<std::vector<Variant>>;

    // Maps source rows (columns named by names) through the transformations:
    // one value per destination column, in order. Raises kMissingObject for a
    // source column that is absent and kConversion ("Row <n>, column <c>: ...",
    // n counting data rows from 1) for a value that does not convert.
    static Rows convert(const std::vector<QString>& names, const Rows& rows,
                        const std::vector<Transformation>& transformations, bool date1904,
                        const QString& objectForMessages);

    // The converted rows of a workbook source statement or sheet name.
    static Rows read(WorkbookConnection& workbook, const QString& sqlOrSheet,
                     const std::vector<Transformation>& transformations);
};

}  // namespace transform
