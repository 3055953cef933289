/*
 * Checks the rules database as it is created: tables, column types, required columns, foreign keys
 * and the rows it is filled with. Structure is read through a separate SQLite handle and compared
 * with lists written out here, while data is read through the program's own connection and stored
 * procedures. Most comparisons are exact in both directions, so an added table, option or required
 * column fails just like a missing one, and the lists have to change together with the schema. The
 * last test runs the schema script itself in a second catalog to show that a failure undoes it as
 * a whole.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <QFile>
#include <QSet>
#include <map>
#include <vector>

#include "platform/data/Connection.h"
#include "platform/data/OwnServer.h"
#include "platform/data/ProcedureRegistry.h"
#include "platform/data/ScriptRunner.h"
#include "platform/paths/Paths.h"
#include "shared/rulesdb/tests/RulesDbTestSupport.h"
#include "tests/support/RulesDbFixture.h"

namespace {

// The type is the text of the declaration, which SQLite keeps as written. INT and INTEGER
// therefore count as different here, and so do VARCHAR(50) and VARCHAR(128).
struct Column {
    const char* name;
    const char* type;
};

// Columns are listed in table order, because the test compares them by position. The order of the
// tables themselves has no effect.
struct ExpectedTable {
    const char* table;
    std::vector<Column> columns;
};

// The rules tables, their columns in order and declared types.
const std::vector<ExpectedTable>& expectedTables()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<ExpectedTable> tables = {
        {"settings", {{"name", "VARCHAR(128)"}, {"val", "TEXT"}, {"datatype", "VARCHAR(10)"}}},
        {"datapages",
         {{"datapage_id", "CHAR(36)"}, {"display_name", "VARCHAR(50)"}, {"description", "VARCHAR(7380)"},
          {"db_name", "VARCHAR(512)"}, {"date_created", "DATETIME"}, {"date_modified", "DATETIME"}}},
        {"entities",
         {{"entity_id", "CHAR(36)"}, {"datapage_id", "CHAR(36)"}, {"entity_name", "VARCHAR(50)"},
          {"description", "VARCHAR(250)"}, {"table_name", "VARCHAR(256)"}, {"pk_column_name", "VARCHAR(128)"},
          {"db_conn_str", "VARCHAR(1000)"}, {"init_string", "VARCHAR(2000)"}, {"parent_entity_id", "CHAR(36)"},
          {"child_order_on_page", "SMALLINT"}, {"is_pk_surrogate", "BIT"}}},
        {"attributes",
         {{"attribute_id", "CHAR(36)"}, {"entity_id", "CHAR(36)"}, {"column_name", "VARCHAR(250)"},
          {"start_tag", "VARCHAR(2000)"}, {"end_tag", "VARCHAR(2000)"}, {"step", "SMALLINT"}, {"is_pk", "BIT"},
          {"column_type", "VARCHAR(3000)"}, {"column_size", "INT"}, {"is_optional", "BIT"}}},
        {"ent_custom_cols", {{"ent_id", "CHAR(36)"}, {"custom_col_id", "INT"}}},
        {"ui_datapages",
         {{"datapage_id", "CHAR(36)"}, {"template_filename", "VARCHAR(1024)"}, {"template_path", "VARCHAR(1024)"},
          {"template_url", "VARCHAR(3000)"}, {"calculate_object_names", "BIT"}}},
        {"ui_entities",
         {{"entity_id", "CHAR(36)"}, {"start", "INT"}, {"end_pos", "INT"}, {"occur_count", "INT"},
          {"auto_calc_col_size", "BIT"}, {"SelStart", "INT"}, {"SelLength", "INT"}, {"SubSelStart", "INT"},
          {"SubSelLength", "INT"}}},
        {"ui_attributes",
         {{"attribute_id", "CHAR(36)"}, {"display_name", "VARCHAR(256)"}, {"description", "VARCHAR(512)"},
          {"selection_start", "INT"}, {"selection_length", "INT"}, {"sample_attribute_start", "INT"},
          {"sample_attribute_length", "INT"}, {"sub_selection_attrib_start", "INT"},
          {"sample_attribute_text", "VARCHAR(6000)"}, {"start_tag_min_length", "INT"},
          {"end_tag_min_length", "INT"}}},
        {"hiliters",
         {{"highlight_id", "INTEGER"}, {"doc_type", "VARCHAR(50)"}, {"display_name", "VARCHAR(100)"},
          {"description", "VARCHAR(512)"}, {"start_tag", "VARCHAR(255)"}, {"end_tag", "VARCHAR(255)"},
          {"include_tags", "BIT"}, {"color", "INT"}, {"enabled", "BIT"}, {"step", "INT"}}},
        {"providers",
         {{"provider_id", "VARCHAR(64)"}, {"page_length", "INT"}, {"max_varchar_size", "INT"},
          {"max_name_length", "INT"}}},
        {"jobs",
         {{"job_id", "CHAR(36)"}, {"job_name", "VARCHAR(50)"}, {"description", "VARCHAR(250)"},
          {"date_created", "DATETIME"}, {"date_modified", "DATETIME"}}},
        {"tasks",
         {{"task_id", "CHAR(36)"}, {"job_id", "CHAR(36)"}, {"task_name", "VARCHAR(50)"}, {"description", "TEXT"},
          {"datapage_id", "CHAR(36)"}, {"step", "INT"}, {"source_type", "TINYINT"},
          {"throttle_wait_msecs", "INT"}}},
        {"task_doc_locations",
         {{"doc_location_id", "CHAR(36)"}, {"task_id", "CHAR(36)"}, {"source_type", "SMALLINT"},
          {"source", "TEXT"}, {"conn_str", "TEXT"}, {"db_name", "VARCHAR(128)"}}},
        {"job_instances",
         {{"job_id", "CHAR(36)"}, {"job_start_time", "DATETIME"}, {"job_completion_time", "DATETIME"},
          {"completion_code", "INT"}}},
        {"task_instances",
         {{"task_id", "CHAR(36)"}, {"job_id", "CHAR(36)"}, {"job_start_time", "DATETIME"},
          {"task_start_time", "DATETIME"}, {"task_completion_time", "DATETIME"}, {"completion_code", "INT"}}},
        {"task_instance_docs",
         {{"doc_id", "CHAR(36)"}, {"task_id", "CHAR(36)"}, {"job_id", "CHAR(36)"}, {"job_start_time", "DATETIME"},
          {"uri", "TEXT"}, {"temp_uri", "TEXT"}, {"copy_completion_code", "TEXT"},
          {"copy_completion_time", "DATETIME"}, {"doc_start_time", "DATETIME"},
          {"doc_completion_time", "DATETIME"}, {"copy_try_count", "SMALLINT"},
          {"extraction_completion_code", "SMALLINT"}}},
        {"task_inst_doc_results_by_ent",
         {{"doc_id", "CHAR(36)"}, {"entity_id", "CHAR(36)"}, {"ent_occur_count", "INT"},
          {"ent_extract_count", "INT"}, {"avg_success_coeff", "REAL"}, {"success_code", "SMALLINT"},
          {"error_count", "INT"}, {"avg_error_count", "REAL"}}},
        {"job_success_codes",
         {{"job_success_code_id", "SMALLINT"}, {"display_name", "VARCHAR(50)"}, {"lower_pct", "REAL"},
          {"upper_pct", "REAL"}}},
        {"task_success_codes",
         {{"task_success_code_id", "SMALLINT"}, {"display_name", "VARCHAR(50)"}, {"lower_pct", "REAL"},
          {"upper_pct", "REAL"}}},
        {"doc_success_codes",
         {{"doc_success_code_id", "SMALLINT"}, {"display_name", "VARCHAR(50)"}, {"lower_pct", "REAL"},
          {"upper_pct", "REAL"}}},
        {"entity_success_codes",
         {{"entity_success_code_id", "SMALLINT"}, {"display_name", "VARCHAR(50)"}, {"lower_pct", "REAL"},
          {"upper_pct", "REAL"}}},
        {"custom_cols",
         {{"custom_col_id", "INT"}, {"group_name", "VARCHAR(50)"}, {"display_name", "VARCHAR(50)"},
          {"description", "VARCHAR(250)"}, {"column_length", "INT"}, {"column_name", "VARCHAR(128)"},
          {"datatype_id", "INT"}, {"default_value", "VARCHAR(255)"}, {"class_member_name", "VARCHAR(128)"},
          {"default_order", "INT"}}},
        {"file_ext_map", {{"url_file_ext", "VARCHAR(16)"}, {"save_as_file_ext", "VARCHAR(16)"}}},
        {"file_extensions",
         {{"file_ext", "VARCHAR(16)"}, {"http_default", "BIT"}, {"file_system_default", "BIT"},
          {"ftp_default", "BIT"}, {"unknown_default", "BIT"}, {"invalid_default", "BIT"}}},
        {"mime_types", {{"mime_type", "VARCHAR(255)"}, {"file_ext", "VARCHAR(16)"}}},
    };
    return tables;
}

// A raw sqlite3 handle on the rules catalog, independent of the data layer.
class RawHandle {
public:
    // SQLite expects the file name in UTF-8. Without the create flag a wrong path is an error and
    // does not leave a new, empty database behind.
    explicit RawHandle(const QString& path)
    {
        sqlite3_open_v2(path.toUtf8().constData(), &db_, SQLITE_OPEN_READWRITE, nullptr);
    }
    // Closing a null handle does nothing, so the destructor needs no check.
    ~RawHandle() { sqlite3_close_v2(db_); }
    // Rows of a query as text.
    std::vector<std::vector<QString>> rows(const char* sql) const
    {
        std::vector<std::vector<QString>> out;
        sqlite3_stmt* stmt = nullptr;
        // A statement that can't be prepared gives no rows. For the column lists this shows up as
        // a wrong count or an empty set in the calling test.
        if (sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) != SQLITE_OK)
            return out;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            std::vector<QString> row;
            // Numbers come back as text too, which is why callers compare a flag with "1".
            // SQLite's buffer is valid only until the next step, and fromUtf8 copies it in time. A
            // NULL column gives a null pointer, which becomes a null QString.
            for (int i = 0; i < sqlite3_column_count(stmt); ++i)
                row.push_back(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i))));
            out.push_back(std::move(row));
        }
        // Releases the statement before the rows are handed back, so none is still open when the
        // handle is closed.
        sqlite3_finalize(stmt);
        return out;
    }

private:
    sqlite3* db_ = nullptr;
};

// Every test gets a database of its own, so rows inserted or deleted by one do not disturb the
// seed data another one counts.
class RulesSchema : public ::testing::Test {
protected:
    RulesDbFixture db;
};

}  // namespace

TEST_F(RulesSchema, EveryTableHasItsColumnsWithTheirDeclaredTypes)
{
    RawHandle raw(db.catalogPath());
    // Collected as a set, since sqlite_master promises no order without ORDER BY.
    QSet<QString> actualTables;
    for (const auto& row : raw.rows("SELECT name FROM sqlite_master WHERE type = 'table'"))
        actualTables.insert(row[0]);
    QSet<QString> expected;
    for (const ExpectedTable& t : expectedTables()) {
        expected.insert(QString::fromLatin1(t.table));
        const QByteArray sql = "PRAGMA table_info(" + QByteArray(t.table) + ")";
        const auto info = raw.rows(sql.constData());
        // Has to stop the test and not just record a failure: the loop runs over the columns found
        // and uses the same index in the expected list, so a longer table would read past its end.
        // A missing table gives 0 rows and stops here as well.
        ASSERT_EQ(info.size(), t.columns.size()) << t.table;
        for (size_t i = 0; i < info.size(); ++i) {
            EXPECT_EQ(info[i][1], QString::fromLatin1(t.columns[i].name)) << t.table;
            EXPECT_EQ(info[i][2], QString::fromLatin1(t.columns[i].type)) << t.table << "." << t.columns[i].name;
        }
    }
    // The loop has covered the expected tables. Comparing the sets also catches a table that
    // exists in the database but is not on the list.
    EXPECT_EQ(actualTables, expected);

    db::Connection conn = db.connect();
    // A row's outcome has no declared size: a certificate's reason and its
    // advice are kept whole.
    const db::Recordset rs = conn.execute(QStringLiteral("SELECT copy_completion_code FROM task_instance_docs"));
    // The column is declared TEXT, which names no length, unlike a VARCHAR(50), and the data layer
    // reports that as 0.
    EXPECT_EQ(rs.fields().at(0).definedSize, 0);
}

TEST_F(RulesSchema, KeyColumnsAndRequiredColumnsAreNotNull)
{
    RawHandle raw(db.catalogPath());
    // Only the tables named here are checked, but for those the set is complete: making another
    // column of theirs NOT NULL fails the test. Key columns have to be listed because SQLite
    // accepts NULL in a primary key unless the column is also declared NOT NULL, an INTEGER key in
    // a rowid table aside.
    const std::map<QString, QSet<QString>> required = {
        {QStringLiteral("jobs"), {QStringLiteral("job_id"), QStringLiteral("job_name")}},
        {QStringLiteral("tasks"), {QStringLiteral("task_id"), QStringLiteral("job_id"), QStringLiteral("task_name")}},
        {QStringLiteral("task_doc_locations"),
         {QStringLiteral("doc_location_id"), QStringLiteral("task_id"), QStringLiteral("source_type"),
          QStringLiteral("source")}},
        {QStringLiteral("ent_custom_cols"), {QStringLiteral("ent_id"), QStringLiteral("custom_col_id")}},
        {QStringLiteral("task_instances"),
         {QStringLiteral("task_id"), QStringLiteral("job_id"), QStringLiteral("job_start_time")}},
        {QStringLiteral("datapages"), {QStringLiteral("datapage_id")}},
    };
    for (const auto& [table, columns] : required) {
        QSet<QString> notNull;
        const QByteArray sql = "PRAGMA table_info(" + table.toUtf8() + ")";
        for (const auto& row : raw.rows(sql.constData())) {
            // Index 3 is the not-null flag, read as text like the other columns.
            if (row[3] == QLatin1String("1"))
                notNull.insert(row[1]);
        }
        EXPECT_EQ(notNull, columns) << table.toStdString();
    }
}

TEST_F(RulesSchema, ForeignKeysRaiseAndDatapageDeletesCascade)
{
    // SQLite checks foreign keys only on connections where this is switched on, so a schema with
    // correct keys is not enough. An entity with an unknown datapage must raise.
    const Failure orphan = rulesdb_test::raisedFailure([&] {
        db.exec(QStringLiteral("INSERT INTO entities (entity_id, datapage_id) VALUES ('e', 'no such datapage')"));
    });
    EXPECT_NE(orphan.number(), 0);

    // Builds one full branch from the top down, page dp, entity e1 and attribute a1, each with its
    // ui row. Parents must come first, as a child without one raises. The custom column 20 needs
    // no insert because it is part of the seed data.
    db.exec(QStringLiteral("INSERT INTO datapages (datapage_id, display_name) VALUES ('dp', 'Page')"));
    db.exec(QStringLiteral("INSERT INTO ui_datapages (datapage_id) VALUES ('dp')"));
    db.exec(QStringLiteral("INSERT INTO entities (entity_id, datapage_id) VALUES ('e1', 'dp')"));
    db.exec(QStringLiteral("INSERT INTO ui_entities (entity_id) VALUES ('e1')"));
    db.exec(QStringLiteral("INSERT INTO ent_custom_cols (ent_id, custom_col_id) VALUES ('e1', 20)"));
    db.exec(QStringLiteral("INSERT INTO attributes (attribute_id, entity_id) VALUES ('a1', 'e1')"));
    db.exec(QStringLiteral("INSERT INTO ui_attributes (attribute_id) VALUES ('a1')"));
    // One delete at the top has to travel two levels, from the page to its entity and from there
    // to the attribute, taking the ui rows and the custom column link along.
    db.exec(QStringLiteral("DELETE FROM datapages WHERE datapage_id = 'dp'"));
    for (const char* table : {"ui_datapages", "entities", "ui_entities", "ent_custom_cols", "attributes",
                              "ui_attributes"}) {
        // Counts whole tables and not single ids, so it also shows that the refused entity from
        // the start left nothing behind.
        EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM ") + QString::fromLatin1(table)).toInt32(), 0)
            << table;
    }
}

TEST_F(RulesSchema, EverySuccessCodeProcedureGradesEveryPercentageOnce)
{
    db::Connection conn = db.connect();
    const char* const procs[] = {"usp_Meta_GetJobSuccessCode", "usp_Meta_GetTaskSuccessCode",
                                 "usp_Meta_GetDocSuccessCode", "usp_Meta_GetEntitySuccessCode"};
    std::vector<double> percentages;
    // Counts in whole hundredths and divides, giving 0.00 to 100.00 without the error that
    // repeated adding of 0.01 would build up.
    for (int i = 0; i <= 10000; ++i)
        percentages.push_back(i / 100.0);
    // These two lie between hundredths. They would fall into a gap if one band ended at, say,
    // 99.99 and the next began at 100.
    percentages.push_back(33.333332);
    percentages.push_back(99.9999);
    for (const char* proc : procs) {
        int failures = 0;
        for (double p : percentages) {
            // Calls the procedure by name through the registry, the percentage being its single
            // argument. The code is read from the second column of the result.
            db::Recordset rs = db::ProcedureRegistry::instance().call(conn, QString::fromLatin1(proc), {Variant(p)});
            // 5 "Cancelled" is for cancelled runs only, never a grade.
            if (rs.recordCount() != 1 || rs.value(1).toInt32() < 2 || rs.value(1).toInt32() == 5) {
                // Reports the first four bad percentages by value and only counts the rest, so a
                // broken band does not print thousands of lines. The check after the loop then
                // gives the total. A row count other than 1 means a gap when it is 0 and
                // overlapping bands when it is higher, and it is tested first so that an empty
                // result is never read.
                if (++failures < 5)
                    ADD_FAILURE() << proc << " at " << p;
            }
        }
        EXPECT_EQ(failures, 0) << proc;
    }
    // The key column's name is made from the table's: dropping the last 6 characters of
    // job_success_codes leaves job_success, and adding _code_id gives job_success_code_id. Both
    // bounds of code 5 are -1, below the 0 to 100 range graded above.
    for (const char* table : {"job_success_codes", "task_success_codes"})
        EXPECT_EQ(db.scalar(QStringLiteral("SELECT display_name || '/' || lower_pct || '/' || upper_pct FROM ")
                            + QString::fromLatin1(table) + QStringLiteral(" WHERE ") + QString::fromLatin1(table)
                                  .chopped(6) + QStringLiteral("_code_id = 5"))
                      .toString(),
                  "Cancelled/-1.0/-1.0")
            << table;
}

TEST_F(RulesSchema, MetadataColumnsCarryTheBindingKeys)
{
    // Maps the seeded column ids to the names their values are bound by. The ids are fixed, since
    // the map is compared with what the table holds.
    const std::map<int, QString> keys = {
        {7, QStringLiteral("MetaJob.JobId")},           {16, QStringLiteral("MetaJob.JobStartTime")},
        {14, QStringLiteral("MetaJob.JobName")},        {18, QStringLiteral("MetaTask.TaskId")},
        {12, QStringLiteral("MetaDoc.DataPageName")},   {3, QStringLiteral("MetaDoc.DataPageId")},
        {4, QStringLiteral("MetaEntity.EntityId")},     {8, QStringLiteral("MetaEntity.OccurCount")},
        {13, QStringLiteral("MetaDoc.DocId")},          {11, QStringLiteral("MetaDoc.LocalPath")},
        {20, QStringLiteral("MetaDoc.SourceUri")},      {1, QStringLiteral("MetaDoc.DownloadComplete")},
        {9, QStringLiteral("MetaDoc.ExtractionStart")},
    };
    db::Connection conn = db.connect();
    db::Recordset rs = conn.execute(
        QStringLiteral("SELECT custom_col_id, class_member_name, column_name FROM custom_cols ORDER BY custom_col_id"));
    std::map<int, QString> actual;
    QSet<QString> columnNames;
    for (; !rs.eof(); rs.moveNext()) {
        // Filling a map makes the comparison independent of row order and shows missing, extra and
        // renamed keys at once.
        actual[rs.value(0).toInt32()] = rs.value(1).toString();
        const QString column = rs.value(2).toString();
        EXPECT_TRUE(column.startsWith(QStringLiteral("meta_"))) << column.toStdString();
        columnNames.insert(column);
    }
    EXPECT_EQ(actual, keys);
    // The map has 13 entries, so 13 different names mean that no two metadata columns share one.
    EXPECT_EQ(columnNames.size(), 13);

    db::Recordset defaults = db::ProcedureRegistry::instance().call(conn, QStringLiteral("usp_CustCol_GetDefaults"), {});
    std::vector<qint32> ids;
    for (; !defaults.eof(); defaults.moveNext())
        ids.push_back(defaults.value(0).toInt32());
    // Kept in a vector because the order counts: 20, the source address, comes before 13, the
    // document id, so the result is not sorted by id.
    EXPECT_EQ(ids, (std::vector<qint32>{20, 13}));
}

TEST_F(RulesSchema, ExactlyOneFileExtensionCarriesEachFlag)
{
    // Five flags are spread over two extensions: htm carries three of them and txt the other two.
    const std::map<QString, QString> expected = {
        {QStringLiteral("http_default"), QStringLiteral("htm")},
        {QStringLiteral("file_system_default"), QStringLiteral("htm")},
        {QStringLiteral("unknown_default"), QStringLiteral("htm")},
        {QStringLiteral("ftp_default"), QStringLiteral("txt")},
        {QStringLiteral("invalid_default"), QStringLiteral("txt")},
    };
    for (const auto& [flag, ext] : expected) {
        // The count comes first because the lookup below reads a single value and would not reveal
        // a second extension with the same flag. The flag is a column name, which can't be bound
        // as a parameter, so it is joined into the text.
        EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM file_extensions WHERE ") + flag + QStringLiteral(" = 1"))
                      .toInt32(),
                  1)
            << flag.toStdString();
        EXPECT_EQ(db.scalar(QStringLiteral("SELECT file_ext FROM file_extensions WHERE ") + flag + QStringLiteral(" = 1"))
                      .toString(),
                  ext);
    }
    // Asked for in capitals on purpose: SQLite compares text by case unless a column is declared
    // otherwise, so the spelling of the stored key matters.
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT save_as_file_ext FROM file_ext_map WHERE url_file_ext = 'ASPX'")).toString(),
              QStringLiteral("htm"));
}

TEST_F(RulesSchema, BaseOptionsAreStoredWithTheirTypes)
{
    // Values are stored as text next to the name of their type, so a switch is the word True or
    // False and not a number.
    const std::map<QString, std::pair<QString, QString>> expected = {
        {QStringLiteral("ShowDPagePropsWiz"), {QStringLiteral("True"), QStringLiteral("bool")}},
        {QStringLiteral("ShowDSetPropsWiz"), {QStringLiteral("True"), QStringLiteral("bool")}},
        {QStringLiteral("ShowFieldPropsWiz"), {QStringLiteral("True"), QStringLiteral("bool")}},
        {QStringLiteral("LaunchDPageWizOnLoad"), {QStringLiteral("True"), QStringLiteral("bool")}},
        {QStringLiteral("EnableWebErrorReporting"), {QStringLiteral("False"), QStringLiteral("bool")}},
        {QStringLiteral("UseServerXML"), {QStringLiteral("False"), QStringLiteral("bool")}},
        {QStringLiteral("InternetDefaultHomePage"), {QStringLiteral("about:blank"), QStringLiteral("string")}},
        {QStringLiteral("AffiliateID"), {QString(), QStringLiteral("string")}},
    };
    db::Connection conn = db.connect();
    db::Recordset rs = conn.execute(QStringLiteral("SELECT name, val, datatype FROM settings"));
    std::map<QString, std::pair<QString, QString>> actual;
    // Reads the whole table, so an option added to the base data must be added to the list above
    // as well.
    for (; !rs.eof(); rs.moveNext())
        actual[rs.value(0).toString()] = {rs.value(1).toString(), rs.value(2).toString()};
    EXPECT_EQ(actual, expected);
}

TEST_F(RulesSchema, ScriptRunnerRollsBackEverythingWhenTheLastBatchFails)
{
    // A catalog of its own keeps the script away from the fixture's database, which already has
    // these tables. The connection below reaches it by the same name, given as Initial Catalog.
    db::OwnServer::create(QStringLiteral("Scratch"));
    db::Connection conn(QStringLiteral("Provider=SQLOLEDB;Initial Catalog=Scratch;Data Source=(local)\\TallowindStd"));
    QFile schema(paths::resourceRoot() + QStringLiteral("/data/DBSchema.sql"));
    // Without the script there would be nothing to undo and the final count of 0 would prove
    // nothing, so the test stops here.
    ASSERT_TRUE(schema.open(QIODevice::ReadOnly));
    // The added batch comes last and names a table that does not exist, so it fails after the real
    // schema has been created. The leading newline keeps it apart from the script's last line, and
    // GO stands on its own line because it ends a batch.
    const QString script = QString::fromUtf8(schema.readAll()) + QStringLiteral("\nINSERT INTO nowhere VALUES (1);\nGO\n");
    // The failure has to reach the caller; undoing the work silently would not be enough.
    EXPECT_NE(rulesdb_test::raisedFailure([&] { db::ScriptRunner::run(conn, script); }).number(), 0);
    db::Recordset rs = conn.execute(QStringLiteral("SELECT COUNT(*) FROM sqlite_master"));
    // sqlite_master lists indexes, views and triggers as well as tables, so 0 means the catalog is
    // as empty as before. This works because SQLite can roll back CREATE statements like other
    // changes.
    EXPECT_EQ(rs.value(0).toInt32(), 0);
}
