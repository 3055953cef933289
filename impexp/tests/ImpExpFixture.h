// Shared pieces of the import/export tests: a rules database with one
// datapage of two datasets, a stand-in for the design-time datapage object,
// and table snapshots for comparisons.
#pragma once

#include <QDir>
#include <QFile>
#include <QStringList>

#include "impexp/CImportExport.h"
#include "impexp/IUiDataPageFactory.h"
#include "impexp/KestrovaImpExp.h"
#include "tests/support/RulesDbFixture.h"
#include "tests/support/ValueText.h"

// Loads and saves the datapages and ui_datapages rows as the design-time
// model does: Save stamps date_modified and turns NULL texts into "".
class StandInPage : public IUiDataPage {
public:
    // The LEFT JOIN lets a datapage without a ui_datapages row load with an empty file name and
    // path. A missing datapages row is what raises the Failure.
    void Load(const QString& id) override
    {
        db::Connection c(RulesDbFixture::rulesCnStr());
        db::Recordset rs = c.execute("SELECT d.datapage_id, u.template_filename, u.template_path FROM datapages d "
                                     "LEFT JOIN ui_datapages u ON u.datapage_id = d.datapage_id WHERE d.datapage_id = ?",
                                     {Variant(id)});
        if (rs.recordCount() == 0)
            throw Failure(qint32(0x86B289C8u), "UI_DataPage", "The datapage does not exist.");
        id_ = rs.value(0).toString();
        // NULL and "" both end up as an empty string, so the getters cannot tell a caller which of
        // the two the column held.
        file_ = rs.value(1).isNull() ? QString() : rs.value(1).toString();
        path_ = rs.value(2).isNull() ? QString() : rs.value(2).toString();
    }
    QString DatapageId() const override { return id_; }
    QString TemplateFileName() const override { return file_; }
    QString TemplatePath() const override { return path_; }
    // Setting the name also marks it as changed. Save leaves template_filename alone until that
    // has happened, so a page that is just loaded and saved keeps the stored value, NULL included.
    void setTemplateFileName(const QString& f) override
    {
        file_ = f;
        fileSet_ = true;
    }
    void setTemplatePath(const QString& p) override { path_ = p; }
    // These are plain updates: a datapage without a ui_datapages row gets none from saving. The id
    // comes from Load, which therefore has to run first.
    void Save() override
    {
        db::Connection c(RulesDbFixture::rulesCnStr());
        // COALESCE replaces NULLs and keeps existing texts. Since addDatapage stores no NULL in
        // these three columns, saving does not disturb the snapshots the tests compare.
        c.executeNonQuery("UPDATE datapages SET date_modified = ?, display_name = COALESCE(display_name, ''), "
                          "description = COALESCE(description, ''), db_name = COALESCE(db_name, '') WHERE datapage_id = ?",
                          {Variant(Date::now()), Variant(id_)});
        c.executeNonQuery("UPDATE ui_datapages SET template_path = ? WHERE datapage_id = ?", {Variant(path_), Variant(id_)});
        if (fileSet_)
            c.executeNonQuery("UPDATE ui_datapages SET template_filename = ? WHERE datapage_id = ?", {Variant(file_), Variant(id_)});
    }

private:
    QString id_, file_, path_;
    // Nothing sets this back, so after one setTemplateFileName each later Save on the same object
    // writes the file name again.
    bool fileSet_ = false;
};

// Hands out a new page on each call and gives up its ownership, so no loaded id or fileSet_ flag
// carries over from one datapage to the next.
class StandInFactory : public IUiDataPageFactory {
public:
    std::unique_ptr<IUiDataPage> create() override { return std::make_unique<StandInPage>(); }
};

// Both ids are 36 characters long, the width the scripts declare for id columns such as entity_id.
inline const char* kDp = "DP000000-0000-0000-0000-000000000001";
inline const char* kOther = "DP000000-0000-0000-0000-000000000002";

// One datapage: two datasets (the second a child of the first), fields,
// custom columns and every design-time row; texts with CR LF, quotes,
// _x0041_ and non-ASCII letters; NULLs in nullable columns.
inline void addDatapage(const RulesDbFixture& db, const QString& dp, const QString& prefix, const QString& templateFile)
{
    // The prefix ends the text, so the same column differs between two datapages and a mix-up of
    // their rows shows in a snapshot.
    const QString tag = QStringLiteral("<td class=\"x\">\r\n\t  _x0041_ & Grüße '") + prefix;
    db.exec("INSERT INTO datapages VALUES (?, ?, ?, ?, ?, ?)",
            {dp, "Books " + prefix, "A \"quoted\" description", "", Date::fromParts(2023, 4, 5, 6, 7, 8), Date::fromParts(2024, 1, 2, 3, 4, 59)});
    // Ids are built from the prefix: "a" gives aE1, aE2 and aA1 to aA5. Each datapage in one
    // database therefore needs a prefix of its own.
    const QString e1 = prefix + "E1", e2 = prefix + "E2";
    db.exec("INSERT INTO entities VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {e1, dp, "Book", Variant::null(), "books", "id", "Provider=SQLOLEDB;Password=x", tag, Variant::null(), qint16(1), true});
    // Where the first dataset has NULL in the fourth column this one has "", so a copy that
    // confuses the two changes a snapshot.
    db.exec("INSERT INTO entities VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {e2, dp, "Author", "", Variant::null(), Variant::null(), Variant::null(), Variant::null(), e1, qint16(2), Variant::null()});
    // Columns 1 to 3 go to the first dataset, 4 and 5 to the second. The NULLs are spread over the
    // rows: for i = 2 the closing text, for i = 3 the type, for i = 4 the size, which is otherwise
    // 100 * i. The flag is true, false, then NULL from i = 3 on.
    for (int i = 1; i <= 5; ++i) {
        const QString a = prefix + "A" + QString::number(i);
        db.exec("INSERT INTO attributes VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                {a, i <= 3 ? e1 : e2, "col" + QString::number(i), tag, i == 2 ? Variant::null() : Variant("</td>"), qint16(i),
                 i == 1 ? Variant(true) : (i == 2 ? Variant(false) : Variant::null()), i == 3 ? Variant::null() : Variant("TEXT"),
                 i == 4 ? Variant::null() : Variant(qint32(100 * i)), i % 2 == 0});
        db.exec("INSERT INTO ui_attributes VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                {a, "Field " + QString::number(i), i == 1 ? Variant::null() : Variant(""), qint32(i), qint32(2 * i), Variant::null(),
                 qint32(7), qint32(8), tag + " sample", qint32(3), Variant::null()});
    }
    // Both custom columns hang on the first dataset; the second has none.
    db.exec("INSERT INTO ent_custom_cols VALUES (?, 1)", {e1});
    db.exec("INSERT INTO ent_custom_cols VALUES (?, 2)", {e1});
    db.exec("INSERT INTO ui_datapages VALUES (?, ?, ?, ?, ?)",
            {dp, templateFile, "/nowhere/old/" + templateFile, "http://example.test/a?b=1&c='2'", Variant::null()});
    db.exec("INSERT INTO ui_entities VALUES (?, 10, 20, 1, 1, 5, 6, 7, 8)", {e1});
    db.exec("INSERT INTO ui_entities VALUES (?, NULL, 30, NULL, 0, NULL, NULL, NULL, NULL)", {e2});
}

// Every row of a table that belongs to the datapage, as text, sorted;
// columns listed.
inline QStringList snapshot(const RulesDbFixture& db, const QString& sql, const QString& dp)
{
    // The query must hold one placeholder, which receives the datapage id.
    db::Connection c = db.connect();
    db::Recordset rs = c.execute(sql, {Variant(dp)});
    QStringList rows;
    // An empty result skips moveFirst and gives an empty list.
    if (rs.recordCount() > 0)
        for (rs.moveFirst(); !rs.eof(); rs.moveNext())
            rows << testsupport::rowText(rs);
    // The queries have no ORDER BY, so sorting is what makes two snapshots comparable. Duplicate
    // rows stay as separate entries and still show up as a difference.
    rows.sort();
    return rows;
}

// The seven tables of a datapage, leaving out what an import rewrites
// (date_modified, template_path) and the selection columns.
inline QStringList datapageRows(const RulesDbFixture& db, const QString& dp)
{
    // Rows are sorted within each table, while the tables follow in a fixed order. A datapage that
    // does not exist gives an empty list.
    QStringList out;
    out << snapshot(db, "SELECT datapage_id, display_name, description, db_name, date_created FROM datapages WHERE datapage_id = ?", dp);
    out << snapshot(db, "SELECT * FROM entities WHERE datapage_id = ?", dp);
    // Attributes are reached through their entity, so a row whose entity is gone drops out of the
    // snapshot instead of showing as a leftover.
    out << snapshot(db, "SELECT a.* FROM attributes a JOIN entities e ON a.entity_id = e.entity_id WHERE e.datapage_id = ?", dp);
    out << snapshot(db, "SELECT u.* FROM ui_attributes u JOIN attributes a ON u.attribute_id = a.attribute_id "
                        "JOIN entities e ON a.entity_id = e.entity_id WHERE e.datapage_id = ?", dp);
    out << snapshot(db, "SELECT c.* FROM ent_custom_cols c JOIN entities e ON c.ent_id = e.entity_id WHERE e.datapage_id = ?", dp);
    out << snapshot(db, "SELECT u.entity_id, u.\"start\", u.end_pos, u.occur_count, u.auto_calc_col_size FROM ui_entities u "
                        "JOIN entities e ON u.entity_id = e.entity_id WHERE e.datapage_id = ?", dp);
    out << snapshot(db, "SELECT datapage_id, template_filename, template_url, calculate_object_names FROM ui_datapages WHERE datapage_id = ?", dp);
    return out;
}

// A file that cannot be opened gives the same empty array as an empty file, so a comparison proves
// something just when the expected bytes are not empty.
inline QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces the whole content. The folder has to exist already: QFile does not create it, and a
// failed open is passed over silently.
inline void writeBytes(const QString& path, const QByteArray& data)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(data);
}
