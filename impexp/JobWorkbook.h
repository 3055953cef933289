// The job workbook: three sheets (jobs, tasks, task_doc_locations), the
// statements that create them, and the column pairs that the job packages
// copy in either direction. A stored format: names, order and types stay.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "platform/transform/PackageModel.h"

namespace JobWorkbook {

struct Column {
    QString name;
    transform::ColumnDef rules;     // the rules column as the export reads it
    transform::ColumnDef workbook;  // the sheet column as the export writes it
    transform::ColumnDef sheetRead; // the sheet column as the imports read it
    transform::ColumnDef rulesWrite;// the rules column as the imports write it
};

const QStringList& sheets();  // jobs, tasks, task_doc_locations
const std::vector<Column>& columns(const QString& sheet);
QString createStatement(const QString& sheet);
QString exportQuery(const QString& sheet);
// One copy transformation per column, "DTSTransformation__<n>".
std::vector<transform::Transformation> exportTransformations(const QString& sheet);
std::vector<transform::Transformation> importTransformations(const QString& sheet);
QString tempJobsScript();

}  // namespace JobWorkbook
