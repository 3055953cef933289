/*
 * Turns one table of worksheet columns into SQL texts and column descriptors. The create
 * statements, staging tables and descriptors are generated from sheets(), while the export and
 * staging queries and the delete script are written out by hand and must be kept in step with it.
 * The order of use matters on import: the staging tables are created and filled, the delete script
 * takes the datapage id from them, and the drop script comes last. Apart from constant lists built
 * on first use, no state is kept.
 */
#include "impexp/SqlTexts.h"

#include "platform/runtime/Failure.h"

namespace SqlTexts {

namespace {

using K = RulesType::Kind;

// The only helper that makes a NOT NULL column; it serves the 36-character key that leads each
// sheet.
SheetColumn id(const char* n) { return {n, "VarChar (36)", {K::Char, 36, true}}; }
// Fixed-length Char in the rules database, but VarChar of the same length in the sheet:
// ch("column_type", 10) gives "VarChar (10)".
SheetColumn ch(const char* n, int s) { return {n, QStringLiteral("VarChar (%1)").arg(s), {K::Char, s, false}}; }
SheetColumn vc(const char* n, int s) { return {n, QStringLiteral("VarChar (%1)").arg(s), {K::VarChar, s, false}}; }
// For text longer than 255 characters, the most a Jet VarChar holds. In the layout 250 is still a
// vc column, and 256 is already LongText. The size survives only in the rules type.
SheetColumn lt(const char* n, int s) { return {n, "LongText", {K::VarChar, s, false}}; }
SheetColumn sh(const char* n) { return {n, "Short", {K::SmallInt, 0, false}}; }
SheetColumn lg(const char* n) { return {n, "Long", {K::Int, 0, false}}; }
SheetColumn bt(const char* n) { return {n, "Bit", {K::Bit, 0, false}}; }
SheetColumn dt(const char* n) { return {n, "DateTime", {K::DateTime, 0, false}}; }

const QString kCrLf = QStringLiteral("\r\n");

}  // namespace

// Puts CR LF between lines but not after the last one, so a text appended to the result needs its
// own line break.
QString joinLines(const QStringList& lines)
{
    return lines.join(kCrLf);
}

const std::vector<Sheet>& sheets()
{
    // Built on the first call and never changed afterwards, so references into it stay valid for
    // the rest of the run. The column order here sets the ordinals of the descriptors.
    // custom_col_id is spelled out because lg() would make it nullable.
    static const std::vector<Sheet> s = {
        {"attributes",
         {id("attribute_id"), ch("entity_id", 36), vc("column_name", 250), lt("start_tag", 2000), lt("end_tag", 2000),
          sh("step"), bt("is_pk"), ch("column_type", 10), lg("column_size"), bt("is_optional")}},
        {"datapages",
         {id("datapage_id"), vc("display_name", 50), vc("description", 200), lt("db_name", 512), dt("date_created"),
          dt("date_modified")}},
        {"ent_custom_cols", {id("ent_id"), {"custom_col_id", "Long", {K::Int, 0, true}}}},
        {"entities",
         {id("entity_id"), ch("datapage_id", 36), vc("entity_name", 50), vc("description", 250), lt("table_name", 256),
          vc("pk_column_name", 128), lt("db_conn_str", 1000), lt("init_string", 2000), ch("parent_entity_id", 36),
          sh("child_order_on_page"), bt("is_pk_surrogate")}},
        {"ui_attributes",
         {id("attribute_id"), lt("display_name", 256), lt("description", 512), lg("selection_start"),
          lg("selection_length"), lg("sample_attribute_start"), lg("sample_attribute_length"),
          lg("sub_selection_attrib_start"), lt("sample_attribute_text", 6000), lg("start_tag_min_length"),
          lg("end_tag_min_length")}},
        {"ui_datapages",
         {id("datapage_id"), lt("template_filename", 1024), lt("template_path", 1024), lt("template_url", 3000),
          bt("calculate_object_names")}},
        {"ui_entities", {id("entity_id"), lg("start"), lg("end_pos"), lg("occur_count"), bt("auto_calc_col_size")}},
    };
    return s;
}

// Names are compared exactly, case included. An unknown name throws instead of giving an empty
// sheet, so stagingColumns() and importColumns() fail the same way.
const Sheet& sheet(const QString& name)
{
    for (const Sheet& s : sheets())
        if (s.name == name)
            return s;
    throw Failure::runtime(9, QStringLiteral("SqlTexts.sheet"));
}

QString createWorksheet(const Sheet& sheet)
{
    QStringList lines{QStringLiteral("CREATE TABLE `%1` (").arg(sheet.name)};
    // Each column but the last ends in a comma. For ent_custom_cols the lines are "`ent_id`
    // VarChar (36) , " and "`custom_col_id` Long ", enclosed by the CREATE TABLE line and the
    // closing bracket.
    for (size_t i = 0; i < sheet.columns.size(); ++i)
        lines << QStringLiteral("`%1` %2%3").arg(sheet.columns[i].name, sheet.columns[i].sheetType,
                                                 i + 1 < sheet.columns.size() ? QStringLiteral(" , ") : QStringLiteral(" "));
    lines << QStringLiteral(")");
    return joinLines(lines);
}

// Limits the rows to one datapage, whose id is bound to the single "?" marker. Tables without a
// datapage_id of their own reach it by joins: ui_attributes goes through attributes and entities
// to datapages.
QString exportQuery(const QString& sheet)
{
    // Shared by the joined queries. The datapages query has no join, so it returns early with its
    // own condition.
    static const QStringList where{"WHERE     (datapages.datapage_id = ?)"};
    QStringList l;
    if (sheet == u"attributes")
        l = {"SELECT     ", "   attributes.attribute_id, ", "   attributes.entity_id, ", "   attributes.column_name, ",
             "   attributes.start_tag, ", "   attributes.end_tag, ", "   attributes.step, ", "   attributes.is_pk, ",
             "   attributes.column_type, ", "   attributes.column_size, ", "   attributes.is_optional", "FROM attributes ",
             "   INNER JOIN entities ON attributes.entity_id = entities.entity_id ",
             "   INNER JOIN datapages ON entities.datapage_id = datapages.datapage_id"};
    else if (sheet == u"datapages")
        return joinLines({"SELECT     datapage_id, display_name, description, db_name, ", "date_created, date_modified",
                          "FROM         datapages", "WHERE  ", "   (datapage_id = ?)"});
    else if (sheet == u"ent_custom_cols")
        l = {"SELECT     ", "ent_custom_cols.ent_id, ", "ent_custom_cols.custom_col_id", "FROM ent_custom_cols ",
             "   INNER JOIN entities ON ent_custom_cols.ent_id = entities.entity_id ",
             "   INNER JOIN datapages ON entities.datapage_id = datapages.datapage_id"};
    else if (sheet == u"entities")
        l = {"SELECT     ", "   entities.entity_id, ", "   entities.datapage_id, ", "   entities.entity_name, ",
             "   entities.description, ", "   entities.table_name, ", "   entities.pk_column_name, ",
             "   entities.db_conn_str, ", "   entities.init_string, ", "   entities.parent_entity_id, ",
             "   entities.child_order_on_page, ", "   entities.is_pk_surrogate", "FROM entities ",
             "   INNER JOIN datapages ON entities.datapage_id = datapages.datapage_id"};
    else if (sheet == u"ui_attributes")
        l = {"SELECT     ", " ui_attributes.attribute_id, ", " ui_attributes.display_name, ", " ui_attributes.description, ",
             " ui_attributes.selection_start, ", " ui_attributes.selection_length, ",
             " ui_attributes.sample_attribute_start, ", " ui_attributes.sample_attribute_length, ",
             " ui_attributes.sub_selection_attrib_start, ", " ui_attributes.sample_attribute_text,",
             " ui_attributes.start_tag_min_length, ", " ui_attributes.end_tag_min_length", "FROM     ui_attributes ",
             " INNER JOIN attributes ON ui_attributes.attribute_id = attributes.attribute_id ",
             " INNER JOIN entities ON attributes.entity_id = entities.entity_id ",
             " INNER JOIN datapages ON entities.datapage_id = datapages.datapage_id"};
    else if (sheet == u"ui_datapages")
        l = {"SELECT", " ui_datapages.datapage_id, ", " ui_datapages.template_filename, ", " ui_datapages.template_path,",
             " ui_datapages.template_url, ", " ui_datapages.calculate_object_names", "FROM ui_datapages ",
             " INNER JOIN datapages ON ui_datapages.datapage_id = datapages.datapage_id"};
    else if (sheet == u"ui_entities")
        l = {"SELECT", " ui_entities.entity_id,", " ui_entities.start, ", " ui_entities.end_pos, ", " ui_entities.occur_count, ",
             " ui_entities.auto_calc_col_size,", " ui_entities.SelStart, ", " ui_entities.SelLength,",
             " ui_entities.SubSelStart,", " ui_entities.SubSelLength", "FROM ui_entities ",
             " INNER JOIN entities ON ui_entities.entity_id = entities.entity_id ",
             " INNER JOIN datapages ON entities.datapage_id = datapages.datapage_id"};
    return joinLines(l + where);
}

// Gives name, ordinal, a flag number, size, type number and nullability, in that order. Only Char
// and Int look at notNull, because the layout has no other NOT NULL kinds. attribute_id as column
// 1 gives 24, 36, 129, false; entity_id as column 2 gives 120, 36, 129, true.
transform::ColumnDef rulesColumn(const SheetColumn& c, int ordinal)
{
    const RulesType& r = c.rules;
    switch (r.kind) {
    case K::Char:
        return {c.name, ordinal, r.notNull ? 24 : 120, r.size, 129, !r.notNull};
    case K::VarChar:
        return {c.name, ordinal, 104, r.size, 129, true};
    case K::SmallInt:
        return {c.name, ordinal, 120, 0, 2, true};
    case K::Int:
        return {c.name, ordinal, r.notNull ? 24 : 120, 0, 3, !r.notNull};
    case K::Bit:
        return {c.name, ordinal, 120, 0, 11, true};
    case K::DateTime:
        return {c.name, ordinal, 120, 0, 135, true};
    }
    // Reached only by a kind outside the enum, since each listed kind returns above.
    return {};
}

// Starts from the rules descriptor and replaces what the sheet type changes, so name, ordinal and
// flag number stay those of the rules column. start_tag, a LongText of 2000, goes from size 2000
// and type 129 to size 0 and type 130.
transform::ColumnDef exportDestination(const SheetColumn& c, int ordinal)
{
    transform::ColumnDef d = rulesColumn(c, ordinal);
    const QString& t = c.sheetType;
    // Compared by prefix because the sheet type carries its length, as in "VarChar (36)".
    if (t.startsWith(QLatin1String("VarChar"))) {
        d.dataType = 130;
        d.size = c.rules.size;
    } else if (t == u"LongText") {
        d.dataType = 130;
        d.size = 0;
    } else if (t == u"Short") {
        d.dataType = 2;
    } else if (t == u"Long") {
        d.dataType = 3;
    } else if (t == u"Bit") {
        d.dataType = 11;
        // A Bit column is nullable in the rules database but not in the sheet, here and in
        // worksheetSource().
        d.nullable = false;
    } else if (t == u"DateTime") {
        d.dataType = 7;
    }
    return d;
}

// Ignores the rules type, since reading a sheet gives broader types than were declared. A "VarChar
// (36)" column is read with size 255, and Short and Long share one number type, so the declared
// width must come from the destination column.
transform::ColumnDef worksheetSource(const SheetColumn& c, int ordinal)
{
    const QString& t = c.sheetType;
    if (t.startsWith(QLatin1String("VarChar")))
        return {c.name, ordinal, 102, 255, 130, true};
    if (t == u"LongText")
        return {c.name, ordinal, 230, 0, 130, true};
    if (t == u"Short" || t == u"Long")
        return {c.name, ordinal, 118, 0, 5, true};
    if (t == u"DateTime")
        return {c.name, ordinal, 118, 0, 7, true};
    // Only Bit is left at this point.
    return {c.name, ordinal, 86, 0, 11, false};
}

// The "$" after the name makes Jet read the whole worksheet. The long text columns are listed
// last, so the order differs from sheets(): start_tag is fourth in the layout but ninth here.
// Results must therefore be paired with columns by name, not by position.
QString stagingQuery(const QString& sheet, bool importPackage)
{
    if (sheet == u"attributes")
        return "select  attribute_id , entity_id , column_name , step , is_pk , column_type , column_size , is_optional , start_tag , end_tag  from  [attributes$] ";
    if (sheet == u"datapages")
        return "select  datapage_id , display_name , description , date_created , date_modified , db_name  from  [datapages$] ";
    if (sheet == u"ent_custom_cols")
        return "select  ent_id , custom_col_id  from  [ent_custom_cols$] ";
    if (sheet == u"entities")
        return "select  entity_id , datapage_id , entity_name , description , pk_column_name , parent_entity_id , child_order_on_page , is_pk_surrogate , table_name , db_conn_str , init_string  from  [entities$] ";
    if (sheet == u"ui_attributes")
        return importPackage
                   ? "select  attribute_id , selection_start , selection_length , sample_attribute_start , sample_attribute_length , sub_selection_attrib_start , start_tag_min_length , end_tag_min_length , display_name , description , sample_attribute_text  from [ui_attributes$] "
                   : "select  attribute_id , selection_start , selection_length , sample_attribute_start , sample_attribute_length , sub_selection_attrib_start , start_tag_min_length , end_tag_min_length , display_name , description , sample_attribute_text  from  [ui_attributes$] ";
    if (sheet == u"ui_datapages")
        return "select  datapage_id , calculate_object_names , template_filename , template_path , template_url  from  [ui_datapages$] ";
    // Serves ui_entities without testing the name, so callers must pass one of the seven sheet
    // names.
    return "select  entity_id , start , end_pos , occur_count , auto_calc_col_size  from  [ui_entities$] ";
}

// Only sets the order of the text. The staging tables have no keys between them, so they can be
// created and dropped in any order.
const QStringList& stagingOrder()
{
    static const QStringList o{"entities", "datapages", "ent_custom_cols", "attributes", "ui_entities", "ui_datapages", "ui_attributes"};
    return o;
}

// Parents come before the rows that refer to them: datapages, then entities, then attributes, with
// the ui_ tables after the tables they extend. Keep that when changing the list.
const QStringList& importOrder()
{
    static const QStringList o{"datapages", "entities", "attributes", "ent_custom_cols", "ui_datapages", "ui_attributes", "ui_entities"};
    return o;
}

namespace {

// Drops the table only if it exists, so a script also runs when an earlier run left nothing behind
// or stopped halfway. GO is a batch separator and not SQL, so it needs a line of its own and
// whatever runs the text must split there.
QStringList guardBlock(const QString& sheet)
{
    return {QStringLiteral("if exists (select * from dbo.sysobjects where id = object_id(N'[dbo].[import_%1]') and "
                           "OBJECTPROPERTY(id, N'IsUserTable') = 1)").arg(sheet),
            QStringLiteral("drop table [dbo].[import_%1]").arg(sheet), QStringLiteral("GO")};
}

std::vector<SheetColumn> stagingColumns(const QString& sheet, bool importPackage)
{
    // A copy, so that the changes below leave the shared layout as it is.
    std::vector<SheetColumn> cols = SqlTexts::sheet(sheet).columns;
    if (importPackage) {
        // The sheet name is tested along with the column name because entities and ui_attributes
        // have a description too. The wider types let the import stage longer text: description
        // grows from 200 to 7380, and column_type from Char 10 to VarChar 3000.
        for (SheetColumn& c : cols) {
            if (sheet == u"datapages" && c.name == u"description")
                c.rules = {K::VarChar, 7380, false};
            if (sheet == u"attributes" && c.name == u"column_type")
                c.rules = {K::VarChar, 3000, false};
        }
        // Added at the end, so the five columns of the layout keep their positions.
        if (sheet == u"ui_entities")
            for (const char* n : {"SelStart", "SelLength", "SubSelStart", "SubSelLength"})
                cols.push_back(lg(n));
    }
    return cols;
}

// The sized types end in a blank and the caller adds another, so a key column reads "[char] (36)
// NOT NULL" with two blanks. An integer reads "[int] NULL" with one.
QString typeText(const RulesType& r)
{
    switch (r.kind) {
    case K::Char: return QStringLiteral("[char] (%1) ").arg(r.size);
    case K::VarChar: return QStringLiteral("[varchar] (%1) ").arg(r.size);
    case K::SmallInt: return QStringLiteral("[smallint]");
    case K::Int: return QStringLiteral("[int]");
    case K::Bit: return QStringLiteral("[bit]");
    case K::DateTime: return QStringLiteral("[datetime]");
    }
    return {};
}

}  // namespace

QStringList stagingScriptLines(bool importPackage)
{
    // With the plain tables the script has 93 lines: this one, 21 guard lines, 50 columns and
    // three further lines for each of the seven tables. The import package adds four columns,
    // which makes 97.
    QStringList lines{QStringLiteral("--Drop and recreate all import tables")};
    // All old tables are dropped before the first one is created, so a create never meets a table
    // left from an earlier run.
    for (const QString& t : stagingOrder())
        lines << guardBlock(t);
    for (const QString& t : stagingOrder()) {
        lines << QStringLiteral("CREATE TABLE [dbo].[import_%1] (").arg(t);
        const std::vector<SheetColumn> cols = stagingColumns(t, importPackage);
        for (size_t i = 0; i < cols.size(); ++i)
            lines << QStringLiteral("       [%1] %2 %3%4")
                         .arg(cols[i].name, typeText(cols[i].rules),
                              cols[i].rules.notNull ? QStringLiteral("NOT NULL") : QStringLiteral("NULL"),
                              i + 1 < cols.size() ? QStringLiteral(" ,") : QStringLiteral(" "));
        // Closes the batch, so each CREATE TABLE runs by itself.
        lines << QStringLiteral(") ON [PRIMARY]") << QStringLiteral("GO");
    }
    return lines;
}

QString stagingScript(bool importPackage)
{
    return joinLines(stagingScriptLines(importPackage));
}

// Removes the stored copy of the datapage that is about to be imported. The id comes from
// import_datapages, so this must run after staging and before the drop script. If that table is
// empty, @DatapageID stays NULL, equals nothing, and no row is deleted. The script has no GO
// because the variable lives only within one batch.
QStringList deleteScriptLines()
{
    const QString where = QStringLiteral("       WHERE     (datapages.datapage_id = @DatapageID )");
    const QString dpJoin8 = QStringLiteral("        INNER JOIN datapages ON entities.datapage_id = datapages.datapage_id");
    const QString dpJoin10 = QStringLiteral("          INNER JOIN datapages ON entities.datapage_id = datapages.datapage_id");
    // Children are deleted before parents because each subquery finds its rows by joining through
    // the parents. If entities went first, the join for attributes would find nothing and leave
    // those rows behind. The dashed lines are SQL comments.
    return {"Declare @DatapageID Char(36)",
            "Select @DatapageID = datapage_id from dbo.import_datapages",
            "Delete ",
            "FROM     ui_attributes ",
            "Where  ui_attributes.attribute_id in ",
            "(",
            "       SELECT     ",
            "        ui_attributes.attribute_id",
            "       FROM     ui_attributes ",
            "        INNER JOIN attributes ON ui_attributes.attribute_id = attributes.attribute_id ",
            "        INNER JOIN entities ON attributes.entity_id = entities.entity_id ",
            dpJoin8,
            where,
            ")",
            "-------------",
            "Delete ",
            "FROM     attributes ",
            "Where   attributes.attribute_id in ",
            "(",
            "       SELECT     ",
            "          attributes.attribute_id",
            "       FROM attributes ",
            "          INNER JOIN entities ON attributes.entity_id = entities.entity_id ",
            dpJoin10,
            where,
            ")",
            "-------------",
            "Delete ",
            "from ui_entities",
            "where ui_entities.entity_id in ",
            "(",
            "       SELECT",
            "        ui_entities.entity_id",
            "       FROM ui_entities ",
            "        INNER JOIN entities ON ui_entities.entity_id = entities.entity_id ",
            dpJoin8,
            where,
            ")",
            "-------------",
            "Delete ",
            "FROM     ent_custom_cols ",
            "Where   ent_custom_cols.ent_id in ",
            "(",
            "       SELECT     ",
            "       ent_custom_cols.ent_id",
            "       FROM ent_custom_cols ",
            "          INNER JOIN entities ON ent_custom_cols.ent_id = entities.entity_id ",
            dpJoin10,
            where,
            "       ",
            ")",
            "-------------",
            "Delete ",
            "FROM     entities ",
            "Where   entities.entity_id in ",
            "(",
            "       SELECT     ",
            "          entities.entity_id",
            "       FROM entities ",
            dpJoin10,
            where,
            ")",
            "-------------",
            "Delete ",
            "FROM     ui_datapages ",
            "Where   ui_datapages.datapage_id in ",
            "(",
            "       SELECT",
            "        ui_datapages.datapage_id",
            "       FROM ui_datapages ",
            "        INNER JOIN datapages ON ui_datapages.datapage_id = datapages.datapage_id",
            where,
            ")",
            "-------------",
            "Delete      ",
            "FROM   datapages",
            "WHERE  ",
            "   (datapage_id = @DatapageID )"};
}

QString deleteScript()
{
    return joinLines(deleteScriptLines());
}

QStringList dropScriptLines()
{
    QStringList lines;
    // The same guards as at the start of the staging script, so tables that are already gone cause
    // no error.
    for (const QString& t : stagingOrder())
        lines << guardBlock(t);
    return lines;
}

QString dropScript()
{
    return joinLines(dropScriptLines());
}

std::vector<transform::ColumnDef> importColumns(const QString& sheet)
{
    std::vector<transform::ColumnDef> out;
    // False keeps the widths of the rules tables. True would describe datapages.description as
    // 7380 characters, while the layout declares 200.
    const std::vector<SheetColumn> cols = stagingColumns(sheet, false);
    int ordinal = 1;
    for (const SheetColumn& c : cols)
        out.push_back(rulesColumn(c, ordinal++));
    // The plain layout lacks these four columns, so they are added here. ui_entities has five
    // columns of its own, and these get the ordinals 6 to 9.
    if (sheet == u"ui_entities")
        for (const char* n : {"SelStart", "SelLength", "SubSelStart", "SubSelLength"})
            out.push_back(rulesColumn(lg(n), ordinal++));
    return out;
}

}  // namespace SqlTexts
