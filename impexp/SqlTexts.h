// The texts of the datapage packages: the seven worksheets with their
// columns and types, the create statements and pump queries of the export,
// the staging-table scripts, the delete and drop scripts of the import, and
// the column descriptors every copy declares. The worksheet layout is a
// stored format shared by every archive written so far: names, order and
// types must not change.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "platform/transform/PackageModel.h"

namespace SqlTexts {

// How a rules column is declared: its SQL Server type, size and nullability.
struct RulesType {
    enum Kind { Char, VarChar, SmallInt, Int, Bit, DateTime } kind;
    int size;
    bool notNull;
};

struct SheetColumn {
    QString name;
    QString sheetType;  // "VarChar (36)", "LongText", "Short", "Long", "Bit", "DateTime"
    RulesType rules;
};

struct Sheet {
    QString name;
    std::vector<SheetColumn> columns;
};

// The seven worksheets in export order: attributes, datapages,
// ent_custom_cols, entities, ui_attributes, ui_datapages, ui_entities.
const std::vector<Sheet>& sheets();
const Sheet& sheet(const QString& name);

// The export's create statement of a worksheet, lines joined by CR LF.
QString createWorksheet(const Sheet& sheet);
// The export's pump query of a worksheet.
QString exportQuery(const QString& sheet);

// Column descriptors.
transform::ColumnDef rulesColumn(const SheetColumn& c, int ordinal);         // a rules or staging column
transform::ColumnDef exportDestination(const SheetColumn& c, int ordinal);   // a worksheet column written
transform::ColumnDef worksheetSource(const SheetColumn& c, int ordinal);     // a worksheet column read

// The staging copies: their source statements ("ui_attributes" differs by
// one blank in the import package).
QString stagingQuery(const QString& sheet, bool importPackage);

// The staging-table script; importPackage gives the wider import tables.
QString stagingScript(bool importPackage);
QStringList stagingScriptLines(bool importPackage);

// The import's scripts: the delete of the staged datapage (78 lines) and
// the drop of the staging tables (21 lines).
QStringList deleteScriptLines();
QString deleteScript();
QStringList dropScriptLines();
QString dropScript();

// The order in which scripts name the staging tables.
const QStringList& stagingOrder();

// The import copies in run order: datapages, entities, attributes,
// ent_custom_cols, ui_datapages, ui_attributes, ui_entities, with the four
// selection columns of ui_entities added.
std::vector<transform::ColumnDef> importColumns(const QString& sheet);
const QStringList& importOrder();

QString joinLines(const QStringList& lines);

}  // namespace SqlTexts
