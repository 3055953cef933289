#include <gtest/gtest.h>

#include "shared/uri/AddressSecrets.h"

#include <limits>

#include "shared/metabase/MetaDoc.h"
#include "shared/metabase/MetaDocs.h"
#include "shared/metabase/MetaEntities.h"
#include "shared/metabase/MetaEntity.h"
#include "shared/metabase/MetaField.h"
#include "shared/metabase/MetaFields.h"
#include "shared/metabase/MetaJob.h"
#include "shared/metabase/MetaTask.h"
#include "shared/metabase/MetaTasks.h"
#include "shared/metabase/tests/MetabaseTestSupport.h"
#include "tests/support/FakeDoc.h"

using namespace metabase_test;

namespace {

class DocStatistics : public ::testing::Test {
protected:
    RulesDbFixture db;
};

const Date kDownloaded = Date::fromParts(2024, 5, 6, 7, 30, 0);
const Date kExtracting = Date::fromParts(2024, 5, 6, 7, 31, 0);

}  // namespace

TEST_F(DocStatistics, DatasetFiguresAndCodes)
{
    struct Case {
        qint32 occur, extract, errors;
        float pct, avgErrors;
        qint16 code;
    } cases[] = {
        {0, 5, 0, 100.0f, 0.0f, 4},
        {3, 4, 0, 100.0f, 0.0f, 4},
        {3, 2, 0, 66.666664f, 0.0f, 3},
        {4, 1, 2, 25.0f, 0.5f, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.occur << "/" << c.extract << "/" << c.errors);
        auto e = entity(QStringLiteral("e"), c.occur, c.extract, c.errors);
        EXPECT_EQ(e->ExtractionPct(), c.pct);
        EXPECT_EQ(e->AvgErrorsPerExtraction(), c.avgErrors);
        EXPECT_EQ(e->SuccessCodeId(), c.code);
        EXPECT_EQ(e->AvgSuccessCoefficient(), 0.0f);
    }
}

TEST(DocStatisticsPercent, DocumentMeanOfItsDatasets)
{
    auto doc = docAt(QStringLiteral("d"), {100, 50});
    EXPECT_EQ(doc->AvgExtractionPct(), 75.0f);
    EXPECT_EQ(doc->AvgSuccessCoefficient(), 0.0f);

    auto empty = std::make_shared<MetaDoc>();
    EXPECT_EQ(empty->AvgExtractionPct(), 0.0f);
    const auto made = empty->MetaEntities();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->Count(), 0);
    EXPECT_EQ(empty->MetaEntities(), made);
}

TEST(DocStatisticsCollections, DuplicateDatasetIsRejectedButKeepsItsDocument)
{
    auto doc = docAt(QStringLiteral("d"), {100});
    auto again = entity(QStringLiteral("E1"), 1, 1);
    again->setMetaDoc(nullptr);
    EXPECT_EQ(failureNumber([&] { doc->MetaEntities()->Add(again, doc); }), 457);
    EXPECT_EQ(doc->MetaEntities()->Count(), 1);
    EXPECT_EQ(again->MetaDoc(), doc);
    EXPECT_EQ(failureNumber([&] { doc->MetaEntities()->Add(nullptr, doc); }), 91);
    EXPECT_EQ(doc->MetaEntities()->Count(), 1);
}

TEST(DocStatisticsCounters, CounterAtItsLimitRaises6AndStays)
{
    constexpr qint32 kMax = std::numeric_limits<qint32>::max();
    MetaEntity e;
    MetaEntityCounterAccess::setExtractCount(e, kMax);
    MetaEntityCounterAccess::setTotalErrorCount(e, kMax);
    EXPECT_EQ(failureNumber([&] { e.IncrementExtractCount(); }), 6);
    EXPECT_EQ(failureNumber([&] { e.IncrementErrorCount(); }), 6);
    EXPECT_EQ(e.ExtractCount(), kMax);
    EXPECT_EQ(e.TotalErrorCount(), kMax);
}

TEST_F(DocStatistics, CodeIdOutsideSixteenBitsRaises6AndSavesNothing)
{
    insertTaskRun(db, QStringLiteral("t1"), QStringLiteral("job-1"), {QStringLiteral("d1")});
    db.exec(QStringLiteral("UPDATE entity_success_codes SET entity_success_code_id = 70000 "
                           "WHERE entity_success_code_id = 4"));
    auto doc = docAt(QStringLiteral("d1"), {100});
    auto e = doc->MetaEntities()->Item(Variant(qint32(1)));
    EXPECT_EQ(failureNumber([&] { e->SuccessCodeId(); }), 6);
    EXPECT_EQ(failureNumber([&] { e->SaveToMetabase(); }), 6);
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM task_inst_doc_results_by_ent")).toInt32(), 0);
}

TEST_F(DocStatistics, LookupWithoutRowFailsAndTheDocumentRowStays)
{
    insertTaskRun(db, QStringLiteral("t1"), QStringLiteral("job-1"), {QStringLiteral("d1")});
    db.exec(QStringLiteral("DELETE FROM doc_success_codes"));
    auto doc = docAt(QStringLiteral("d1"), {100});
    doc->setSourceUri(QStringLiteral("http://changed.test/"));
    EXPECT_EQ(failureNumber([&] { doc->SaveToMetabase(); }), 3021);
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT uri FROM task_instance_docs")).toString(),
              QStringLiteral("http://example.test/d1"));
}

TEST_F(DocStatistics, SaveOverTheQueuedRowKeepsWhatTheDownloadWrote)
{
    insertTaskRun(db, QStringLiteral("t1"), QStringLiteral("job-1"), {QStringLiteral("d1")});
    const Date finished = Date::fromParts(2024, 5, 6, 7, 40, 0);
    db.exec(QStringLiteral("UPDATE task_instance_docs SET copy_completion_code = 'Copied', copy_try_count = 2, "
                           "doc_completion_time = ?"),
            {Variant(finished)});
    FakeDoc source({QStringLiteral("http://example.test/new"), QStringLiteral("/tmp/d1.html"), QStringLiteral("d1"),
                    kDownloaded, false, QString(), QString()});
    auto doc = source.Metadata();
    doc->MetaEntities()->Add(entity(QStringLiteral("e1"), 2, 1), doc);
    doc->setExtractionStart(Date::fromParts(2024, 5, 6, 7, 41, 2, 900));  // ExtractionComplete stays unset

    EXPECT_TRUE(doc->SaveToMetabase());

    db::Connection conn = db.connect();
    db::Recordset rs = conn.execute(QStringLiteral(
        "SELECT task_id, job_id, job_start_time, uri, temp_uri, copy_completion_code, doc_start_time, "
        "doc_completion_time, copy_try_count, extraction_completion_code FROM task_instance_docs"));
    EXPECT_EQ(rowText(rs),
              QStringLiteral("t1|job-1|2024-05-06 07:08:09|http://example.test/new|/tmp/d1.html|Copied|"
                             "2024-05-06 07:41:02|2024-05-06 07:40:00|2|3"));
}

TEST_F(DocStatistics, SaveWithoutQueuedRowIsRefusedAndTheErrorPassesOn)
{
    auto doc = docAt(QStringLiteral("lonely"), {100});
    const Failure f = failureOf([&] { doc->SaveToMetabase(); });
    EXPECT_NE(f.number(), 0);
    EXPECT_TRUE(f.description().contains(QStringLiteral("MetaDoc.SaveToMetabase")));
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM task_instance_docs")).toInt32(), 0);
}

TEST_F(DocStatistics, DatasetSaveWritesItsRowAndNeedsItsDocument)
{
    insertTaskRun(db, QStringLiteral("t1"), QStringLiteral("job-1"), {QStringLiteral("d1")});
    auto doc = docAt(QStringLiteral("d1"), {});
    auto e = entity(QStringLiteral("e1"), 4, 1, 2);
    EXPECT_EQ(failureNumber([&] { e->SaveToMetabase(); }), 91);
    doc->MetaEntities()->Add(e, doc);
    EXPECT_TRUE(e->SaveToMetabase());
    db::Connection conn = db.connect();
    db::Recordset rs = conn.execute(QStringLiteral(
        "SELECT doc_id, entity_id, ent_occur_count, ent_extract_count, avg_success_coeff, success_code, "
        "error_count, avg_error_count FROM task_inst_doc_results_by_ent"));
    EXPECT_EQ(rowText(rs), QStringLiteral("d1|e1|4|1|0|2|2|0.5"));
}

// ---- Metadata-column values ----

namespace {

struct Tree {
    std::shared_ptr<MetaJob> job;
    std::shared_ptr<MetaTask> task;
    std::shared_ptr<FakeDoc> source;
    std::shared_ptr<MetaEntity> entity;
};

enum class Reach { None, Doc, Task, Job };

Tree tree(Reach reach)
{
    Tree t;
    t.entity = std::make_shared<MetaEntity>();
    t.entity->setEntityId(QStringLiteral("ent-1"));
    t.entity->setOccurCount(7);
    if (reach == Reach::None)
        return t;
    t.source = std::make_shared<FakeDoc>(FakeDoc::Fields{QStringLiteral("http://example.test/p"),
                                                         QStringLiteral("/tmp/p.html"), QStringLiteral("doc-1"),
                                                         kDownloaded, true, QStringLiteral("dp-1"),
                                                         QStringLiteral("Prices")});
    auto doc = t.source->Metadata();
    doc->setExtractionStart(kExtracting);
    doc->MetaEntities()->Add(t.entity, doc);
    if (reach == Reach::Doc)
        return t;
    t.task = std::make_shared<MetaTask>();
    t.task->setTaskId(QStringLiteral("task-1"));
    t.task->MetaDocs()->Add(doc, t.task);
    if (reach == Reach::Task)
        return t;
    t.job = std::make_shared<MetaJob>();
    t.job->setJobId(QStringLiteral("job-1"));
    t.job->setJobName(QStringLiteral("Nightly"));
    t.job->setJobStartTime(kJobStart);
    t.job->MetaTasks()->Add(t.task, t.job);
    return t;
}

}  // namespace

TEST_F(DocStatistics, MetaFieldValuesFollowWhatTheTreeReaches)
{
    // Defaults that differ from every run value, and one key in the wrong case.
    db.exec(QStringLiteral("UPDATE custom_cols SET default_value = 'dflt-' || custom_col_id"));
    db.exec(QStringLiteral("INSERT INTO custom_cols (custom_col_id, column_name, default_value, class_member_name) "
                           "VALUES (99, 'meta_wrong_case', 'dflt-99', 'MetaDoc.DataPageid')"));
    const qint32 ids[] = {7, 16, 14, 18, 12, 3, 4, 8, 13, 11, 20, 1, 9, 99};

    struct Expect {
        qint32 id;
        Reach needs;
        Variant run;
    } expected[] = {
        {7, Reach::Job, Variant(QStringLiteral("job-1"))},
        {16, Reach::Job, Variant(kJobStart)},
        {14, Reach::Job, Variant(QStringLiteral("Nightly"))},
        {18, Reach::Task, Variant(QStringLiteral("task-1"))},
        {12, Reach::Doc, Variant(QStringLiteral("Prices"))},
        {3, Reach::Doc, Variant(QStringLiteral("dp-1"))},
        {4, Reach::None, Variant(QStringLiteral("ent-1"))},
        {8, Reach::None, Variant(qint32(7))},
        {13, Reach::Doc, Variant(QStringLiteral("doc-1"))},
        {11, Reach::Doc, Variant(QStringLiteral("/tmp/p.html"))},
        {20, Reach::Doc, Variant(QStringLiteral("http://example.test/p"))},
        {1, Reach::Doc, Variant(kDownloaded)},
        {9, Reach::Doc, Variant(kExtracting)},
    };

    for (Reach reach : {Reach::None, Reach::Doc, Reach::Task, Reach::Job}) {
        SCOPED_TRACE(int(reach));
        auto fields = std::make_shared<MetaFields>();
        for (qint32 id : ids)
            fields->Add(std::make_shared<MetaField>()->Load(id));
        Tree t = tree(reach);
        EXPECT_EQ(t.entity->GetMetaFieldValues(fields), fields);
        for (const Expect& e : expected) {
            SCOPED_TRACE(e.id);
            const Variant got = fields->Item(Variant(QString::number(e.id)))->Value();
            if (int(reach) >= int(e.needs)) {
                EXPECT_EQ(got, e.run);  // same type and value: Int32, Date, String
            } else {
                EXPECT_EQ(got, Variant(QStringLiteral("dflt-%1").arg(e.id)));
            }
        }
        EXPECT_TRUE(fields->Item(Variant("99"))->Value().isEmpty());
    }
}

// The source address a run stores (and the path of a document read in
// place, which is its address) keeps the user name and drops the password.
TEST_F(DocStatistics, StoredAddressesKeepTheUserNameAndNoPassword)
{
    const QString address = QStringLiteral("http://bob:Row9Pw99@site.test/list.asp?p=a:b@c");
    const struct {
        QString localPath;
        QString storedPath;
    } cases[] = {
        {address, QStringLiteral("http://bob@site.test/list.asp?p=a:b@c")},
        {QStringLiteral("/tmp/p.html"), QStringLiteral("/tmp/p.html")},
    };
    for (const auto& c : cases) {
        auto entity = std::make_shared<MetaEntity>();
        auto source = std::make_shared<FakeDoc>(FakeDoc::Fields{address, c.localPath, QStringLiteral("doc-1"), kDownloaded,
                                                                true, QStringLiteral("dp-1"), QStringLiteral("Prices")});
        auto doc = source->Metadata();
        doc->MetaEntities()->Add(entity, doc);
        auto fields = std::make_shared<MetaFields>();
        fields->Add(std::make_shared<MetaField>()->Load(20));
        fields->Add(std::make_shared<MetaField>()->Load(11));
        entity->GetMetaFieldValues(fields);
        EXPECT_EQ(fields->Item(Variant("20"))->Value(), Variant(QStringLiteral("http://bob@site.test/list.asp?p=a:b@c")));
        EXPECT_EQ(fields->Item(Variant("11"))->Value(), Variant(c.storedPath));
    }
    for (const auto& [given, stored] : std::initializer_list<std::pair<const char*, const char*>>{
             {"https://alice:pa:ss%40x@h.test:8080/a", "https://alice@h.test:8080/a"},
             {"http://al@ice:p@h.test/", "http://al@ice@h.test/"},
             {"http://alice@h.test/", "http://alice@h.test/"},
             {"http://h.test/a?u=x:y@z", "http://h.test/a?u=x:y@z"},
             {"/tmp/a:b@c", "/tmp/a:b@c"}})
        EXPECT_EQ(AddressSecrets::withoutPassword(QString::fromUtf8(given)), QString::fromUtf8(stored)) << given;
}

TEST_F(DocStatistics, ExpiredDocumentCountsAsNoDocument)
{
    db.exec(QStringLiteral("UPDATE custom_cols SET default_value = 'dflt-' || custom_col_id"));
    auto e = entity(QStringLiteral("e1"), 3, 1);
    {
        auto doc = docAt(QStringLiteral("d1"), {});
        doc->MetaEntities()->Add(e, doc);
        EXPECT_EQ(e->MetaDoc(), doc);
    }
    EXPECT_EQ(e->MetaDoc(), nullptr);
    auto fields = std::make_shared<MetaFields>();
    fields->Add(std::make_shared<MetaField>()->Load(13));
    e->GetMetaFieldValues(fields);
    EXPECT_EQ(fields->Item(Variant(qint32(1)))->Value(), Variant(QStringLiteral("dflt-13")));
    EXPECT_EQ(failureNumber([&] { e->SaveToMetabase(); }), 91);
}

TEST(FakeDocument, MakesItsStatisticsOnceAndFillsThemLikeATaskDocument)
{
    FakeDoc plain({QStringLiteral("http://example.test/a"), QStringLiteral("/tmp/a.html"), QStringLiteral("doc-a"),
                   Date::fromParts(2024, 1, 2, 3, 4, 5, 600), false, QStringLiteral("ignored"), QString()});
    EXPECT_EQ(plain.metadataMade(), 0);
    auto first = plain.Metadata();
    EXPECT_EQ(plain.Metadata(), first);
    EXPECT_EQ(plain.metadataMade(), 1);
    EXPECT_EQ(first->SourceUri(), plain.SourceUri());
    EXPECT_EQ(first->LocalPath(), QStringLiteral("/tmp/a.html"));
    EXPECT_EQ(first->DocId(), QStringLiteral("doc-a"));
    EXPECT_EQ(first->DownloadComplete(), Date::fromParts(2024, 1, 2, 3, 4, 5));  // whole seconds
    EXPECT_EQ(first->DatapageId(), QString());
    EXPECT_EQ(first->MetaTask(), nullptr);
}
