#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <algorithm>
#include <map>
#include <ostream>

#include <cmath>

#include "platform/data/Connection.h"
#include "shared/metabase/MetaEntity.h"
#include "shared/metabase/MetaFields.h"
#include "shared/model/Attrib.h"
#include "shared/model/Attributes.h"
#include "shared/model/Entity.h"
#include "shared/model/ExtractionRun.h"
#include "shared/model/ModelErrors.h"
#include "shared/model/ParserActionSink.h"
#include "shared/model/Tbl.h"
#include "shared/model/tests/ModelTestSupport.h"
#include "shared/rulesdb/Database.h"
#include "tests/support/Growth.h"

using namespace model_test;

namespace {

struct CoefficientCase {
    qint32 errors;
    qint32 minFailedStep;
    qint32 fields;
    double expected;
};

void PrintTo(const CoefficientCase& c, std::ostream* os) {
    *os << c.errors << " errors from step " << c.minFailedStep << " of " << c.fields;
}

class SuccessCoefficient : public ::testing::TestWithParam<CoefficientCase> {};

TEST_P(SuccessCoefficient, WeighsErrorsAndFirstFailure)
{
    const CoefficientCase& c = GetParam();
    EXPECT_NEAR(Entity::CalcSuccessCoefficient(c.errors, c.minFailedStep, c.fields), c.expected, 1e-4);
}

INSTANTIATE_TEST_SUITE_P(Table, SuccessCoefficient,
                         ::testing::Values(CoefficientCase{1, 3, 4, 0.5}, CoefficientCase{2, 2, 4, 6.0},
                                           CoefficientCase{1, 30, 3, -26.0 / 3.0}, CoefficientCase{0, 0, 0, 1.0E9},
                                           CoefficientCase{0, 0, 5, 0.0}));

SkipMap optionalSteps(int n)
{
    SkipMap map;
    for (int i = 0; i < n; ++i)
        map.push_back({10 * (i + 1), false});
    return map;
}

TEST(SkipMapChoice, StrictlyLowerScoreWinsAndEarlierTies)
{
    const float scores[] = {0.5f, 0.5f, 0.25f, 0.25f};
    int calls = 0;
    const SkipMap chosen = Entity::chooseSkipMap(optionalSteps(2), [&](const SkipMap&) { return scores[calls++]; });
    EXPECT_EQ(calls, 4);
    EXPECT_EQ(chosen, (SkipMap{{10, false}, {20, true}}));
}

TEST(SkipMapChoice, NegativeScoreWinsOverLaterZero)
{
    const float scores[] = {0.5f, -26.0f / 3.0f, 0.0f, 1.0f};
    int calls = 0;
    const SkipMap chosen = Entity::chooseSkipMap(optionalSteps(2), [&](const SkipMap&) { return scores[calls++]; });
    EXPECT_EQ(chosen, (SkipMap{{10, true}, {20, false}}));
}

TEST(SkipMapChoice, SearchStopsAtFirstZero)
{
    const float scores[] = {0.5f, 0.0f, 0.0f, 0.0f};
    int calls = 0;
    Entity::chooseSkipMap(optionalSteps(2), [&](const SkipMap&) { return scores[calls++]; });
    EXPECT_EQ(calls, 2);
}

TEST(SkipMapChoice, ManyOptionalFieldsTakeBaseMapWithoutTrial)
{
    for (int n : {17, 31}) {
        int calls = 0;
        const SkipMap chosen = Entity::chooseSkipMap(optionalSteps(n), [&](const SkipMap&) {
            ++calls;
            return 0.0f;
        });
        EXPECT_EQ(calls, 0);
        EXPECT_EQ(chosen, optionalSteps(n));
    }
}

TEST(SkipMapChoice, FailureFallsBackToBaseMap)
{
    const SkipMap chosen = Entity::chooseSkipMap(optionalSteps(2), [](const SkipMap& map) -> float {
        if (map[0].Skip)
            throw Failure(5, QString(), QString());
        return 1.0f;
    });
    EXPECT_EQ(chosen, optionalSteps(2));
}

TEST(SkipMapChoice, SkippingGoesByStepNumber)
{
    const SkipMap map{{3, true}, {3, false}, {5, false}};
    EXPECT_TRUE(Entity::IsSkipStep(3, map));
    EXPECT_FALSE(Entity::IsSkipStep(5, map));
    EXPECT_FALSE(Entity::IsSkipStep(4, map));
    EXPECT_FALSE(Entity::IsSkipStep(3, SkipMap()));
}

// A dataset "Orders" writing into a SQLite file whose table the test shapes.
class RowExtraction : public ModelDbTest {
protected:
    void SetUp() override
    {
        cnStr = QStringLiteral("Provider=SQLite;Data Source=") + db.dataRoot() + QStringLiteral("/out.sqlite");
        entity = Entity::create();
        entity->setSelectedMetaFields(std::make_shared<MetaFields>());
        entity->setTableName(QStringLiteral("Orders"));
        entity->setInitString(QStringLiteral("<tr>"));
        entity->setDBConnStr(cnStr);
        Database().Create(cnStr);
    }
    std::shared_ptr<Attrib> field(const QString& name, const QString& start, const QString& end, qint32 size = 50)
    {
        const qint16 step = qint16(entity->Attributes()->Count() + 1);
        auto f = entity->Attributes()->Add(Attrib::create(), {}, step);
        f->setColumnName(name);
        f->setStartTag(start);
        f->setEndTag(end);
        f->setStep(step);
        f->setColumnSize(size);
        return f;
    }
    void table(const QString& ddl)
    {
        db::Connection conn(cnStr);
        conn.executeNonQuery(ddl);
    }
    db::Recordset rows(const QString& sql = QStringLiteral("SELECT * FROM Orders"))
    {
        db::Connection conn(cnStr);
        return conn.execute(sql);
    }
    QString extract(const QString& text, bool tmp = false, const QString& prefix = QString())
    {
        QString src = text;
        entity->Extract(src, tmp, QString(), prefix);
        return src;
    }

    QString cnStr;
    std::shared_ptr<Entity> entity;
};

TEST_F(RowExtraction, OverlappingInitStringCutsShortRow)
{
    entity->setInitString(QStringLiteral("aba"));
    const QString text = QStringLiteral("ababa");
    EXPECT_EQ(entity->GetCurrentEntText(TextSlice(text)).toString(), QStringLiteral("ab"));
}

TEST_F(RowExtraction, RowCutFoldsCaseBeyondAscii)
{
    entity->setInitString(QStringLiteral("<LI CLASS=\"É\">"));
    const QString text = QStringLiteral("<li class=\"é\">one<li class=\"é\">two");
    EXPECT_EQ(entity->GetCurrentEntText(TextSlice(text)).toString(), QStringLiteral("<li class=\"é\">one"));
    EXPECT_EQ(entity->GetOccurCount(text), 2);
}

TEST_F(RowExtraction, AbsentInitStringMakesWholeTextTheRow)
{
    field(QStringLiteral("a"), QStringLiteral("<a>"), QStringLiteral("</a>"));
    table(QStringLiteral("CREATE TABLE Orders (a VARCHAR(50))"));
    entity->setInitString(QStringLiteral("<row>"));
    std::vector<std::pair<TokenTypeEnum, qint32>> actions;
    QObject::connect(entity.get(), &Entity::OnParserAction,
                     [&](const QString&, const QString&, TokenTypeEnum t, qint32 start, const QString&,
                         const TextSlice&, const QString&) { actions.emplace_back(t, start); });
    EXPECT_EQ(extract(QStringLiteral("x<a>1</a>y")), QStringLiteral("</a>y"));
    ASSERT_FALSE(actions.empty());
    EXPECT_EQ(actions[0], std::make_pair(EntityInit, qint32(0)));
    EXPECT_EQ(rows().value(QStringLiteral("a")).toString(), QStringLiteral("1"));
}

// A row none of whose fields is found is no row of the page: nothing is
// written, each field counts its error, and the text comes back from just
// past the row start, so the next pass finds the next row start.
TEST_F(RowExtraction, NoFieldFoundWritesNoRowAndGivesUpTheRowStart)
{
    field(QStringLiteral("a"), QStringLiteral("<a>"), QStringLiteral("</a>"));
    field(QStringLiteral("b"), QStringLiteral("<b>"), QStringLiteral("</b>"));
    table(QStringLiteral("CREATE TABLE Orders (a VARCHAR(50), b VARCHAR(50))"));
    const struct {
        const char* text;
        const char* left;
    } cases[] = {
        {"<tr>nothing", "tr>nothing"},
        {"before<tr>nothing<tr>more", "tr>nothing<tr>more"},
        {"<tr><a>only a start<tr><b>x</b>", "tr><a>only a start<tr><b>x</b>"},
        {"<tr>", "tr>"},
    };
    qint32 errors = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(extract(QString::fromUtf8(c.text)), QString::fromUtf8(c.left));
        errors += 2;
        EXPECT_EQ(entity->Metadata()->TotalErrorCount(), errors);
    }
    EXPECT_EQ(rows().recordCount(), 0);
    EXPECT_EQ(entity->Metadata()->ExtractCount(), 0);
}

// One field found is a row: the others are stored empty.
TEST_F(RowExtraction, OneFieldFoundWritesTheRowWithTheOthersEmpty)
{
    field(QStringLiteral("a"), QStringLiteral("<a>"), QStringLiteral("</a>"));
    field(QStringLiteral("b"), QStringLiteral("<b>"), QStringLiteral("</b>"));
    table(QStringLiteral("CREATE TABLE Orders (a VARCHAR(50), b VARCHAR(50))"));
    EXPECT_EQ(extract(QStringLiteral("<tr><a>1</a><b>no end")), QStringLiteral("</a><b>no end"));
    db::Recordset r = rows();
    ASSERT_EQ(r.recordCount(), 1);
    EXPECT_EQ(r.value(QStringLiteral("a")).toString(), QStringLiteral("1"));
    EXPECT_EQ(r.value(QStringLiteral("b")).toString(), QString());
    EXPECT_EQ(entity->Metadata()->ExtractCount(), 1);
}

// A field without a start tag is never cut (an empty needle would match at
// once and take the row's own markup): its column stays empty and the row
// is what the other fields find.
TEST_F(RowExtraction, UntaggedFieldStaysEmptyAndConsumesNothing)
{
    field(QStringLiteral("name"), QString(), QStringLiteral("<td>"));
    field(QStringLiteral("b"), QStringLiteral("<b>"), QStringLiteral("</b>"));
    table(QStringLiteral("CREATE TABLE Orders (name VARCHAR(50), b VARCHAR(50))"));
    EXPECT_EQ(extract(QStringLiteral("<tr><td>x<td><b>1</b>")), QStringLiteral("</b>"));
    db::Recordset r = rows();
    ASSERT_EQ(r.recordCount(), 1);
    EXPECT_EQ(r.value(QStringLiteral("name")).toString(), QString());
    EXPECT_EQ(r.value(QStringLiteral("b")).toString(), QStringLiteral("1"));
    // An untagged field alone finds nothing: no row.
    EXPECT_EQ(extract(QStringLiteral("<tr><td>y<td>")), QStringLiteral("tr><td>y<td>"));
    EXPECT_EQ(rows().recordCount(), 1);
}

TEST_F(RowExtraction, MissingColumnDropsRowAndReturnsTextAfterIt)
{
    field(QStringLiteral("a"), QStringLiteral("<a>"), QStringLiteral("</a>"));
    auto missing = field(QStringLiteral("nope"), QStringLiteral("<b>"), QStringLiteral("</b>"));
    auto later = field(QStringLiteral("c"), QStringLiteral("<c>"), QStringLiteral("</c>"));
    table(QStringLiteral("CREATE TABLE Orders (a VARCHAR(50), c VARCHAR(50))"));
    QStringList relayed;  // the real extraction's actions; trials are not relayed
    QObject::connect(entity.get(), &Entity::OnParserAction,
                     [&](const QString&, const QString& attrib, TokenTypeEnum, qint32, const QString&,
                         const TextSlice&, const QString&) { relayed << attrib; });
    EXPECT_EQ(extract(QStringLiteral("<tr><a>1</a><b>2</b><c>3</c><tr>next")), QStringLiteral("<tr>next"));
    EXPECT_EQ(rows().recordCount(), 0);
    EXPECT_EQ(entity->Metadata()->TotalErrorCount(), 1);
    EXPECT_EQ(missing->Extraction(), QStringLiteral("2"));
    EXPECT_TRUE(relayed.contains(QStringLiteral("nope")));
    EXPECT_FALSE(relayed.contains(later->ColumnName()));
}

// A field finds its column without regard to case, beyond ASCII too (the
// Kelvin sign folds onto "k", "É" onto "é"); the dotless i folds onto
// nothing but itself, so that field has no column and the row is dropped.
TEST_F(RowExtraction, FieldFindsItsColumnInAnyCase)
{
    field(QStringLiteral("aB"), QStringLiteral("<a>"), QStringLiteral("</a>"));
    field(QStringLiteral("\u212A1"), QStringLiteral("<k>"), QStringLiteral("</k>"));
    field(QStringLiteral("\u00C92"), QStringLiteral("<e>"), QStringLiteral("</e>"));
    table(QStringLiteral("CREATE TABLE Orders (Ab VARCHAR(50), k1 VARCHAR(50), \"\u00E92\" VARCHAR(50), i3 VARCHAR(50))"));
    extract(QStringLiteral("<tr><a>1</a><k>2</k><e>3</e><i>4</i>"));
    db::Recordset r = rows();
    ASSERT_EQ(r.recordCount(), 1);
    EXPECT_EQ(r.value(QStringLiteral("Ab")).toString(), QStringLiteral("1"));
    EXPECT_EQ(r.value(QStringLiteral("k1")).toString(), QStringLiteral("2"));
    EXPECT_EQ(r.value(QStringLiteral("\u00E92")).toString(), QStringLiteral("3"));
    EXPECT_EQ(entity->Metadata()->TotalErrorCount(), 0);

    field(QStringLiteral("\u01313"), QStringLiteral("<i>"), QStringLiteral("</i>"));
    table(QStringLiteral("DELETE FROM Orders"));
    extract(QStringLiteral("<tr><a>1</a><k>2</k><e>3</e><i>4</i>"));
    EXPECT_EQ(rows().recordCount(), 0);
    EXPECT_EQ(entity->Metadata()->TotalErrorCount(), 1);
}

TEST_F(RowExtraction, TextIntoIntegerColumnIsKeptAsTheStoreKeepsIt)
{
    field(QStringLiteral("a"), QStringLiteral("<a>"), QStringLiteral("</a>"));
    field(QStringLiteral("n"), QStringLiteral("<n>"), QStringLiteral("</n>"));
    field(QStringLiteral("c"), QStringLiteral("<c>"), QStringLiteral("</c>"));
    table(QStringLiteral("CREATE TABLE Orders (a VARCHAR(50), n INTEGER, c VARCHAR(50))"));
    extract(QStringLiteral("<tr><a>1</a><n>many</n><c>3</c>"));
    db::Recordset r = rows();
    ASSERT_EQ(r.recordCount(), 1);
    EXPECT_EQ(r.value(QStringLiteral("a")).toString(), QStringLiteral("1"));
    EXPECT_EQ(r.value(QStringLiteral("n")), Variant(QStringLiteral("many")));
    EXPECT_EQ(r.value(QStringLiteral("c")).toString(), QStringLiteral("3"));
    EXPECT_EQ(entity->Metadata()->TotalErrorCount(), 0);
}

TEST_F(RowExtraction, SizesCutOnlySizedFields)
{
    field(QStringLiteral("whole"), QStringLiteral("<a>"), QStringLiteral("</a>"), -1);
    field(QStringLiteral("zero"), QStringLiteral("<b>"), QStringLiteral("</b>"), 0);
    field(QStringLiteral("sized"), QStringLiteral("<c>"), QStringLiteral("</c>"), 3);
    table(QStringLiteral("CREATE TABLE Orders (whole VARCHAR(3), zero VARCHAR(3), sized VARCHAR(3))"));
    extract(QStringLiteral("<tr><a>abcdef</a><b>ghijkl</b><c>mnopqr</c>"));
    db::Recordset r = rows();
    EXPECT_EQ(r.value(QStringLiteral("whole")).toString(), QStringLiteral("abcdef"));
    EXPECT_EQ(r.value(QStringLiteral("zero")).toString(), QStringLiteral("ghijkl"));
    EXPECT_EQ(r.value(QStringLiteral("sized")).toString(), QStringLiteral("mno"));
}

TEST_F(RowExtraction, CutNeverSplitsSurrogatePair)
{
    field(QStringLiteral("sized"), QStringLiteral("<c>"), QStringLiteral("</c>"), 3);
    table(QStringLiteral("CREATE TABLE Orders (sized VARCHAR(3))"));
    extract(QStringLiteral("<tr><c>ab\U0001F600</c>"));
    EXPECT_EQ(rows().value(QStringLiteral("sized")).toString(), QStringLiteral("ab"));
}

TEST_F(RowExtraction, MetadataColumnNeedsExactName)
{
    field(QStringLiteral("a"), QStringLiteral("<a>"), QStringLiteral("</a>"));
    auto withDefaults = Entity::create();
    entity->setSelectedMetaFields(withDefaults->SelectedMetaFields());
    const db::Recordset meta = entity->CustomColumns();
    ASSERT_GE(meta.fields().size(), 2u);
    const QString exact = meta.fields()[0].name;
    const QString otherCase = meta.fields()[1].name.toUpper();
    table(QStringLiteral("CREATE TABLE Orders (a VARCHAR(50), \"%1\" VARCHAR(100), \"%2\" VARCHAR(100))")
              .arg(exact, otherCase));
    extract(QStringLiteral("<tr><a>1</a>"));
    db::Recordset r = rows();
    ASSERT_EQ(r.recordCount(), 1);
    EXPECT_FALSE(r.value(exact).isNull());
    EXPECT_TRUE(r.value(otherCase).isNull());
}

TEST_F(RowExtraction, MissingConnectionStringEmptiesText)
{
    entity->setDBConnStr(QString());
    QString text = QStringLiteral("<tr>abc");
    const Failure f = raisedFailure([&] { entity->Extract(text, false); });
    EXPECT_EQ(f.number(), model::err::kNoConnectionString);
    EXPECT_EQ(text, QString());
}

TEST_F(RowExtraction, TemporaryRowGoesToPrefixedTable)
{
    field(QStringLiteral("Title"), QStringLiteral("<a>"), QStringLiteral("</a>"));
    entity->setTableName(QStringLiteral("Orders"));
    const QString own = QStringLiteral("Provider=SQLOLEDB;Initial Catalog=TestRun_7;Data Source=H\\TallowindStd");
    entity->setDBConnStr(own);
    Tbl tbl;
    tbl.Create(own, entity, true, QStringLiteral("7391"));
    QString text = QStringLiteral("<tr><a>x</a>");
    const db::Recordset result = entity->Extract(text, true, QString(), QStringLiteral("7391"));
    EXPECT_FALSE(result.isOpen());
    EXPECT_EQ(entity->Extraction().value(QStringLiteral("Title")).toString(), QStringLiteral("x"));
    db::Connection conn(own);
    EXPECT_EQ(conn.execute(QStringLiteral("SELECT Title FROM \"##7391Orders\"")).value(0).toString(),
              QStringLiteral("x"));
}

TEST_F(RowExtraction, SecondExtractDuringRowIsRefused)
{
    field(QStringLiteral("a"), QStringLiteral("<a>"), QStringLiteral("</a>"));
    table(QStringLiteral("CREATE TABLE Orders (a VARCHAR(50))"));
    Failure inner;
    QObject::connect(entity.get(), &Entity::OnParserAction,
                     [&](const QString&, const QString&, TokenTypeEnum t, qint32, const QString&, const TextSlice&,
                         const QString&) {
                         if (t != EntityInit)
                             return;
                         QString again = QStringLiteral("<tr>");
                         inner = raisedFailure([&] { entity->Extract(again, false); });
                     });
    extract(QStringLiteral("<tr><a>1</a>"));
    EXPECT_EQ(inner.number(), model::err::kExtractionRunning);
    EXPECT_EQ(inner.description(), QStringLiteral("An extraction is already running for this dataset."));
}

// One parser action as a listener sees it.
struct SeenAction {
    QString field;
    TokenTypeEnum type;
    qint32 start;
    QString value;
    QString source;
    QString message;
    bool operator==(const SeenAction&) const = default;
};

void PrintTo(const SeenAction& a, std::ostream* os)
{
    *os << a.field.toStdString() << ":" << int(a.type) << "@" << a.start << " '" << a.value.toStdString() << "'";
}

struct ActionRecorder : ParserActionSink {
    void fieldParserAction(const QString& AttribName, TokenTypeEnum TokenType, qint32 StartIndex,
                           const QString& TokenValue, const TextSlice& SourceText, const QString& message) override
    {
        seen.push_back({AttribName, TokenType, StartIndex, TokenValue, SourceText.toString(), message});
    }
    std::vector<SeenAction> seen;
};

// The row relays what the skip-map trial already cut. Whatever map the trial
// chooses, the dataset's actions and the written row must be those of the
// fields extracted afresh, one after the other, on the row's text.
TEST_F(RowExtraction, RowActionsEqualAFreshExtractionOfTheChosenFields)
{
    struct Case {
        const char* name;
        QString text;
        bool skipOptional;  // the map the trial must choose
    };
    const Case cases[] = {
        {"optional present", QStringLiteral("<tr><a>1</a><b>2</b><c><i>3</i></c><tr>next"), false},
        {"optional missing", QStringLiteral("<tr><a>1</a><c><i>3</i></c><tr><b>later</b>"), true},
        {"optional after the next", QStringLiteral("<TR><A>1</A><c>3</c><b>2</b>"), true},
        {"first missing too", QStringLiteral("x<tr><c>3</c><tr>"), true},
        {"nothing found", QStringLiteral("<tr>none"), true},
    };
    field(QStringLiteral("a"), QStringLiteral("<a>"), QStringLiteral("</a>"));
    auto optional = field(QStringLiteral("b"), QStringLiteral("<b>"), QStringLiteral("</b>"));
    optional->setIsOptional(true);
    auto text = field(QStringLiteral("c"), QStringLiteral("<c>"), QStringLiteral("</c>"));
    text->setColumnType(QStringLiteral("TEXTONLY"));
    table(QStringLiteral("CREATE TABLE Orders (a VARCHAR(50), b VARCHAR(50), c VARCHAR(50))"));
    std::vector<SeenAction> relayed;
    QObject::connect(entity.get(), &Entity::OnParserAction,
                     [&](const QString&, const QString& field, TokenTypeEnum t, qint32 start, const QString& value,
                         const TextSlice& source, const QString& message) {
                         if (t != EntityInit)
                             relayed.push_back({field, t, start, value, source.toString(), message});
                     });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The reference: each field of the chosen map on its own, on the row.
        const QString page = c.text;
        TextSlice row = entity->GetCurrentEntText(TextSlice(page));
        ActionRecorder fresh;
        std::map<QString, QString> values;
        for (const auto& f : *entity->Attributes()) {
            if (c.skipOptional && f == optional)
                continue;
            const QString value = f->Extract(row, &fresh);
            if (!f->lastStatus().failed())
                values[f->ColumnName()] = value;
        }
        table(QStringLiteral("DELETE FROM Orders"));
        relayed.clear();
        extract(c.text);
        EXPECT_EQ(relayed, fresh.seen);
        const db::Recordset r = rows();
        // A row none of whose fields was found is not written.
        ASSERT_EQ(r.recordCount(), values.empty() ? 0 : 1);
        if (values.empty())
            continue;
        for (const char* column : {"a", "b", "c"}) {
            const Variant v = r.value(QString::fromLatin1(column));
            const QString written = v.isNull() ? QString() : v.toString();
            EXPECT_EQ(written, values[QString::fromLatin1(column)]) << column;
        }
    }
}

}  // namespace

namespace {

// Every map tried in turn (chooseSkipMap over ScoreSkipMap's trials, the
// search as it ran before the cuts were shared) against the search the row
// runs, on generated rows and fields: the same map, ties included. Tags from
// a small alphabet make many fields fail, succeed at several places, and
// tie; steps repeat and reach past the field count, so the scores go
// negative and one entry decides several fields.
TEST_F(RowExtraction, SharedCutsChooseTheMapEveryTrialChose)
{
    QRandomGenerator random(5907);
    const char* const tags[] = {"<a>", "</a>", "<b>", "</b>", "x", "y", "<", ">", "xy", "<b></b>"};
    const char* const pieces[] = {"<a>", "</a>", "<b>", "</b>", "x", "y", "z", "<tr>", "xy", " "};
    int compared = 0;
    int skipping = 0;
    // One dataset of each field count, its fields set afresh each round.
    std::vector<std::shared_ptr<Entity>> datasets;
    for (int count = 1; count <= 7; ++count) {
        datasets.push_back(Entity::create());
        for (int i = 0; i < count; ++i)
            datasets.back()->Attributes()->Add(Attrib::create(), {}, i + 1)->setColumnName(QStringLiteral("f%1").arg(i));
    }
    for (int round = 0; round < 600; ++round) {
        const int fieldCount = 1 + int(random.bounded(7));
        entity = datasets[size_t(fieldCount - 1)];
        entity->setInitString(random.bounded(4) == 0 ? QStringLiteral("z") : QStringLiteral("<tr>"));
        const bool distinct = random.bounded(2) == 0;
        for (int i = 0; i < fieldCount; ++i) {
            auto f = entity->Attributes()->Item(Variant(i + 1));
            f->setStartTag(QString::fromLatin1(tags[random.bounded(int(std::size(tags)))]));
            f->setEndTag(QString::fromLatin1(tags[random.bounded(int(std::size(tags)))]));
            // Half the rounds give every field a step of its own.
            f->setStep(qint16(distinct ? i + 1 + (random.bounded(3) == 0 ? 30 : 0)
                                       : (random.bounded(3) == 0 ? random.bounded(40) : random.bounded(1, fieldCount + 1))));
            f->setIsOptional(random.bounded(3) != 0);
        }
        QString text;
        const int length = int(random.bounded(14));
        for (int i = 0; i < length; ++i)
            text += QString::fromLatin1(pieces[random.bounded(int(std::size(pieces)))]);
        const TextSlice slice(text);
        const TextSlice row = entity->GetCurrentEntText(slice);
        const SkipMap base = entity->GetBaseSkipMap();
        const SkipMap everyTrial =
            Entity::chooseSkipMap(base, [&](const SkipMap& map) { return entity->ScoreSkipMap(map, row); });
        // The first maps walked one by one, as a row runs; then none, so
        // that the least index per outcome (fields with steps of their own)
        // or every map walked over the shared cuts decides.
        const SkipMap shared = entity->FindBestSkipMap(slice);
        ASSERT_EQ(shared, everyTrial) << "round " << round << " text " << text.toStdString();
        Entity::setMapsWalkedFirst(0);
        const SkipMap fromOutcomes = entity->FindBestSkipMap(slice);
        Entity::setMapsWalkedFirst(64);
        ASSERT_EQ(fromOutcomes, everyTrial) << "round " << round << " text " << text.toStdString();
        ++compared;
        skipping += std::count_if(shared.begin(), shared.end(), [](const SkipItem& s) { return s.Skip; }) > 0;
    }
    EXPECT_EQ(compared, 600);
    EXPECT_GT(skipping, 30);  // the table reaches maps that skip, not only the base
}

// Sixteen optional fields the page never holds, over a list of 157 rows:
// every row once tried 2^16 maps, each cutting every field again (21 s for
// 4 KB). The run writes the same 157 rows with the map that skips them all.
TEST_F(RowExtraction, SixteenAbsentOptionalFieldsCostLittle)
{
    field(QStringLiteral("item"), QStringLiteral("<td>"), QStringLiteral("</td>"));
    QString ddl = QStringLiteral("CREATE TABLE Orders (item VARCHAR(50)");
    for (int i = 0; i < 16; ++i) {
        auto f = field(QStringLiteral("o%1").arg(i), QStringLiteral("<o%1>").arg(i), QStringLiteral("</o%1>").arg(i));
        f->setIsOptional(true);
        ddl += QStringLiteral(", o%1 VARCHAR(50)").arg(i);
    }
    table(ddl + u')');
    // A list of rows of 26 characters, or with every optional field.
    const auto listOf = [](int count, bool optionalFields) {
        QString list;
        for (int i = 0; i < count; ++i) {
            list += QStringLiteral("<tr><td>item %1</td>").arg(i, 3, 10, QLatin1Char('0'));
            if (optionalFields)
                for (int f = 0; f < 16; ++f)
                    list += QStringLiteral("<o%1>v</o%1>").arg(f);
            list += QStringLiteral("    \n");
        }
        return list;
    };
    // One run writes every row, as a datapage's run does; its processor time.
    const auto runOver = [&](const QString& list) {
        const qint64 before = testsupport::threadCpuNanos();
        ExtractionRun run;
        TextSlice rest(list);
        for (qsizetype rowsCut = 0; rest.view().contains(u"<tr>") && rowsCut < list.size(); ++rowsCut)
            entity->Extract(rest, false, QString(), QString(), &run);
        run.commit();
        return testsupport::threadCpuNanos() - before;
    };
    const QString list = listOf(157, false);
    ASSERT_LE(list.size(), 4096);
    runOver(list);
    db::Recordset r = rows(QStringLiteral("SELECT item, o0, o15 FROM Orders"));
    ASSERT_EQ(r.recordCount(), 157);
    EXPECT_EQ(r.value(QStringLiteral("item")).toString(), QStringLiteral("item 000"));
    EXPECT_TRUE(r.value(QStringLiteral("o15")).isNull());

    // What the search adds to a row is judged against the run of rows that
    // hold every field, which cuts and writes as many fields with no map to
    // search, measured back to back with it at 628 and 2,512 rows (each run
    // repeated until it can be timed): linear in the rows like it, and a run
    // at most kMostOverHeld times as long as one of the baseline's (trying
    // every map cost thousands of times as much).
    constexpr double kMostOverHeld = 16;
    const testsupport::BaselinedGrowth growth = testsupport::timedGrowthOverBaseline(
        628, "rows",
        [&](qint64 count) {
            return testsupport::StepAndBaseline{[&runOver, lacking = listOf(int(count), false)] { return runOver(lacking); },
                                                [&runOver, holding = listOf(int(count), true)] { return runOver(holding); }};
        },
        {.mostSize = 628});
    EXPECT_TRUE(testsupport::isLinearOverBaseline(growth));
    const auto perRun = [](const testsupport::Growth& g, bool large) {
        return double(large ? g.largeNanos : g.smallNanos) / g.repeats;
    };
    for (const bool large : {false, true})
        EXPECT_LT(perRun(growth.step, large), kMostOverHeld * perRun(growth.baseline, large)) << growth;
}

}  // namespace
