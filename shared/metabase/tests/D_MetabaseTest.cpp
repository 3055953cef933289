#include <gtest/gtest.h>

#include <QLocale>
#include <clocale>
#include <string>

#include "shared/metabase/D_Metabase.h"
#include "shared/metabase/MetaDoc.h"
#include "shared/metabase/MetaEntities.h"
#include "shared/metabase/tests/MetabaseTestSupport.h"

using namespace metabase_test;

namespace {

class MetabaseStore : public ::testing::Test {
protected:
    QString resultRow() const
    {
        db::Connection conn = db.connect();
        db::Recordset rs = conn.execute(QStringLiteral(
            "SELECT doc_id, entity_id, ent_occur_count, ent_extract_count, avg_success_coeff, success_code, "
            "error_count, avg_error_count FROM task_inst_doc_results_by_ent"));
        QStringList rows;
        if (!(rs.bof() && rs.eof())) {
            for (rs.moveFirst(); !rs.eof(); rs.moveNext()) {
                QStringList row;
                for (qint32 i = 0; i < rs.fieldCount(); ++i)
                    row << text(rs.value(i));
                rows << row.join(QLatin1Char('|'));
            }
        }
        return rows.join(QLatin1Char('\n'));
    }

    RulesDbFixture db;
};

// Puts the process into a German number format for one test.
class GermanLocale {
public:
    GermanLocale() : saved_(QLocale()), savedC_(std::setlocale(LC_ALL, nullptr))
    {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        std::setlocale(LC_ALL, "de_DE.UTF-8");  // where the system has it
    }
    ~GermanLocale()
    {
        QLocale::setDefault(saved_);
        std::setlocale(LC_ALL, savedC_.c_str());
    }

private:
    QLocale saved_;
    std::string savedC_;
};

}  // namespace

TEST_F(MetabaseStore, SecondSaveOfAPairOverwritesEveryColumn)
{
    insertTaskRun(db, QStringLiteral("t1"), QStringLiteral("job-1"), {QStringLiteral("d1")});
    D_Metabase dao;
    EXPECT_TRUE(dao.SaveMetaEnt(QStringLiteral("d1"), QStringLiteral("e1"), 8, 6, 0.25f, 3, 5, 0.625f));
    EXPECT_EQ(resultRow(), QStringLiteral("d1|e1|8|6|0.25|3|5|0.625"));
    EXPECT_TRUE(dao.SaveMetaEnt(QStringLiteral("d1"), QStringLiteral("e1"), 0, 0, 0.0f, 4, 0, 0.0f));
    EXPECT_EQ(resultRow(), QStringLiteral("d1|e1|0|0|0|4|0|0"));
}

TEST_F(MetabaseStore, ForeignKeysRefuseUnknownDocumentAndCode)
{
    insertTaskRun(db, QStringLiteral("t1"), QStringLiteral("job-1"), {QStringLiteral("d1")});
    D_Metabase dao;
    auto save = [&](const char* docId, qint16 code) {
        return failureOf(
            [&] { dao.SaveMetaEnt(QString::fromLatin1(docId), QStringLiteral("e1"), 1, 1, 0, code, 0, 0); });
    };
    const Failure noDoc = save("nope", 4);
    const Failure noCode = save("d1", 9);
    for (const Failure& f : {noDoc, noCode}) {
        EXPECT_NE(f.number(), 0);
        EXPECT_TRUE(f.description().contains(QStringLiteral("D_Metabase.SaveMetaEnt")));
    }
    EXPECT_EQ(resultRow(), QString());
}

TEST_F(MetabaseStore, EveryLevelGradesByTheHalfOpenBands)
{
    D_Metabase dao;
    struct Level {
        const char* column;
        std::function<db::Recordset(float)> lookup;
    } levels[] = {
        {"job_success_code_id", [&](float v) { return dao.GetJobSuccessCode(v); }},
        {"task_success_code_id", [&](float v) { return dao.GetTaskSuccessCode(v); }},
        {"doc_success_code_id", [&](float v) { return dao.GetDocSuccessCode(v); }},
        {"entity_success_code_id", [&](float v) { return dao.GetEntitySuccessCode(v); }},
    };
    const struct {
        float pct;
        qint16 id;
    } bands[] = {{0.0f, 2}, {49.999f, 2}, {50.0f, 3}, {99.9999f, 3}, {100.0f, 4}};
    for (const Level& level : levels) {
        for (const auto& b : bands) {
            SCOPED_TRACE(testing::Message() << level.column << " " << b.pct);
            const db::Recordset rs = level.lookup(b.pct);
            EXPECT_EQ(rs.value(QString::fromLatin1(level.column)).toInt16(), b.id);
        }
    }
}

TEST_F(MetabaseStore, GermanNumberFormatStillGradesTheDocument)
{
    GermanLocale german;
    auto doc = docAt(QStringLiteral("d1"), {100, 75});
    ASSERT_EQ(doc->AvgExtractionPct(), 87.5f);
    ProcedureRecorder recorder({QStringLiteral("usp_Meta_GetDocSuccessCode")});
    EXPECT_EQ(doc->SuccessCodeId(), 3);
    EXPECT_EQ(doc->SuccessCode(), QStringLiteral("Partial Success"));
    // One bound number per lookup, never a text in the user's format.
    EXPECT_EQ(recorder.calls, (QStringList{QStringLiteral("usp_Meta_GetDocSuccessCode(87.5:Double)"),
                                           QStringLiteral("usp_Meta_GetDocSuccessCode(87.5:Double)")}));
}

TEST(MetabaseLookupText, SevenSignificantDigitsInTheCLocale)
{
    GermanLocale german;
    const struct {
        float value;
        const char* text;
    } cases[] = {{100.0f, "100"}, {87.5f, "87.5"}, {33.333332f, "33.33333"}, {0.0f, "0"}, {66.666664f, "66.66666"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(D_Metabase::lookupText(QStringLiteral("usp_Meta_GetEntitySuccessCode"), c.value),
                  QStringLiteral("Exec usp_Meta_GetEntitySuccessCode ") + QString::fromLatin1(c.text));
    }
}
