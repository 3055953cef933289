// Tag inference on a dataset's fields and the dataset measurements: the
// initialization string, candidate row counts, field order, column sizes.
#include <gtest/gtest.h>

#include <QRandomGenerator>

#include "platform/pump/EventPump.h"
#include "shared/design/DesignErrors.h"
#include "shared/design/OccurCountTable.h"
#include "shared/design/tests/DesignTestSupport.h"
#include "shared/model/Attrib.h"
#include "shared/model/Entity.h"
#include "shared/model/TextSearch.h"
#include "shared/text/Transformations.h"

using namespace design_test;

namespace {

// Positions in this suite count from 1. In this text the first row opens at 8, Apple stands at 26
// to 30 and 1.20 at 40 to 43. The tests below rely on these places, so a change to the markup
// before them moves every number.
const QString kGolden = QStringLiteral(
    "<table><tr><td class=\"n\">Apple</td><td>1.20</td></tr><tr><td class=\"n\">Pear</td><td>0.90</td></tr>"
    "<tr><td class=\"n\">Fig</td><td>3.00</td></tr></table>");

// The extraction engine's own field cuts over one row text.
QStringList extractRow(const std::vector<std::shared_ptr<UI_Attrib>>& fields, QString row)
{
    // The one row string goes through the fields in the order given, so fields must be passed in
    // row order. The parameter is a copy, and the caller's text stays as it was.
    QStringList values;
    for (const auto& field : fields)
        values.append(field->Attrib()->Extract(row));
    return values;
}

// The reference count. Each search resumes one unit after the last hit, so overlapping occurrences
// count too. Counting stops at cap + 1, which means "more than cap": five hits with a cap of 2
// return 3. A negative cap does not mean "no limit" here, as the first hit would already end the
// loop; callers pass INT_MAX - 1 instead, which still leaves room for the last increment.
qint32 naiveCount(const QString& text, const QString& needle, qint32 cap)
{
    qint32 count = 0;
    for (qsizetype at = instrText(text, needle); at >= 0; at = instrText(text, needle, at + 1)) {
        if (++count > cap)
            break;
    }
    return count;
}

}  // namespace

// The database behind this fixture supplies the provider rows that the column size test reads and
// changes.
class MeasurementTest : public DesignDbTest {};

// The field under test covers positions 10 and 11, between a neighbour ending at p and one
// starting at n. The rows move one neighbour at a time through the places where a tag shrinks,
// vanishes or becomes impossible.
TEST_F(MeasurementTest, CalcTagsBoundaryVectors)
{
    const QString source = QStringLiteral("0123456789ABCDEFGHIJ");
    struct Case {
        qint32 p, n;
        qint32 error;
        QString start, end;
        qint32 minStart, minEnd;
    };
    // In these rows the start minimum is 10 - p, at most 3, and the end minimum is n - 13. With p
    // = 8 only position 9 is free, so the start tag is "8"; with p = 9 nothing is free and the tag
    // is empty, which is still accepted. With n = 15 the gap is "BCD" and the end tag "BC" stops
    // one short of it. An end minimum of 0 or less, or a start minimum of 0, is an overlap.
    const Case cases[] = {
        {1, 12, design::err::kFieldOverlap, "", "", 3, -1},
        {1, 13, design::err::kFieldOverlap, "", "", 3, 0},
        {1, 14, 0, "678", "B", 3, 1},
        {1, 15, 0, "678", "BC", 3, 2},
        {8, 15, 0, "8", "BC", 2, 2},
        {9, 15, 0, "", "BC", 1, 2},
        {10, 15, design::err::kFieldOverlap, "", "", 0, 2},
    };
    for (const Case& c : cases) {
        auto dataset = UI_Entity::create();
        addField(dataset, 1, c.p, 1);  // ends at P
        auto field = addField(dataset, 10, 2, 2);
        addField(dataset, c.n, 1, 3);
        // A marker value: a failing call must leave it in place, and a successful one must replace
        // it.
        field->setStartTag("old");
        field->setEndTag("old");
        EXPECT_EQ(failureNumber([&] { field->CalcTags(source); }), c.error) << c.p << "/" << c.n;
        if (c.error == 0) {
            EXPECT_EQ(field->StartTag(), c.start);
            EXPECT_EQ(field->EndTag(), c.end);
        } else {
            EXPECT_EQ(field->StartTag(), "old");
        }
        // The minimums are checked for failing rows as well: they are stored before the overlap is
        // reported, although the tags are not touched. The next call on the same field therefore
        // starts from the reduced values.
        EXPECT_EQ(field->StartTagMinLength(), c.minStart) << c.p << "/" << c.n;
        EXPECT_EQ(field->EndTagMinLength(), c.minEnd) << c.p << "/" << c.n;
        if (c.p == 1 && c.n == 12) {
            // The neighbour gone, the stored negative minimum fails on its own.
            dataset->Attributes()->Remove(Variant(qint32(3)));
            const Failure f = raisedFailure([&] { field->CalcTags(source); });
            EXPECT_EQ(f.number(), 5);
            EXPECT_TRUE(f.description().contains("The minimum tag length must not be negative."));
            EXPECT_EQ(field->StartTag(), "old");
        }
    }
}

// The start and length checks come first, each with its own error, and then the choice of the
// preceding neighbour is tried on the same field.
TEST_F(MeasurementTest, CalcTagsChecksAndNeighbourRules)
{
    const QString source = QStringLiteral("0123456789ABCDEFGHIJ");
    auto dataset = UI_Entity::create();
    auto field = addField(dataset, 0, 2, 1);
    EXPECT_EQ(failureNumber([&] { field->CalcTags(source); }), design::err::kBadAttributeStart);
    field->setAttributestart(5);
    field->setAttributeLength(0);
    EXPECT_EQ(failureNumber([&] { field->CalcTags(source); }), design::err::kBadAttributeLength);

    // Duplicate steps: the last in collection order is the neighbour.
    field->setAttributeLength(2);
    field->setStep(2);
    addField(dataset, 1, 1, 1);
    addField(dataset, 1, 3, 1);  // ends at 3: the one that counts
    // The field now starts at 5. The neighbour ending at 3 leaves only position 4, which holds
    // "3"; had the one ending at 1 been chosen, the tag would be "123".
    field->CalcTags(source);
    EXPECT_EQ(field->StartTag(), "3");
    // Step 0 uses the dataset's bounds only.
    field->setStep(0);
    // The earlier call lowered the stored minimum, so it is set back before the wider window can
    // show its effect.
    field->setStartTagMinLength(3);
    field->CalcTags(source);
    EXPECT_EQ(field->StartTag(), "123");
}

TEST_F(MeasurementTest, FirstFieldWindowStartsAtTheRowStart)
{
    // Without neighbours and without a row start a field at 1 gets tags.
    auto lone = UI_Entity::create();
    // An empty start tag is a valid result here: nothing stands before position 1, and the call
    // still reports success.
    auto first = addField(lone, 1, 2, 1);
    EXPECT_TRUE(first->CalcTags(QStringLiteral("ab<x>cd")));
    EXPECT_EQ(first->StartTag(), "");

    const QString row = QStringLiteral("<td>X</td><td>A</td>");
    auto dataset = UI_Entity::create();
    dataset->setstartPos(1);
    // The field is the A at 15. Both "td>" and "<td>" also stand before X, inside the window that
    // opens at the row start, so the tag grows to the left until "><td>" is found first at this
    // field.
    auto field = addField(dataset, 15, 1, 1);
    field->CalcTags(row);
    EXPECT_EQ(field->StartTag(), "><td>");
    EXPECT_EQ(extractRow({field}, row), QStringList({"A"}));
}

TEST_F(MeasurementTest, GoldenPageTagsInitStringAndEstimate)
{
    auto dataset = UI_Entity::create();
    dataset->setstartPos(8);
    dataset->setOccurCount(3);
    // Two units, "<t", occur 10 times: once in the table tag, three times in row tags and six
    // times in cell tags. The third unit brings the count to the 3 rows asked for.
    EXPECT_EQ(dataset->CalcInitStr(kGolden), "<tr");
    EXPECT_EQ(dataset->InitString(), "<tr");
    EXPECT_EQ(Transformations().GetFindCount(kGolden, "<t"), 10);

    auto name = addField(dataset, 26, 5, 1);
    auto price = addField(dataset, 40, 4, 2);
    name->CalcTags(kGolden);
    price->CalcTags(kGolden);
    // The three units before Apple are already unique in their window. The price needs four,
    // because "td>" also ends the closing tag of the name's cell.
    EXPECT_EQ(name->StartTag(), "n\">");
    EXPECT_EQ(name->EndTag(), "</");
    EXPECT_EQ(price->StartTag(), "<td>");
    EXPECT_EQ(price->EndTag(), "</");

    // The engine cuts rows at the initialization string and the fields in order.
    QStringList rows;
    // Splitting removes the separator, so it is put back in front of each piece. Piece 0 is the
    // text before the first row and is skipped.
    const QStringList pieces = kGolden.split("<tr");
    for (qsizetype i = 1; i < pieces.size(); ++i)
        rows.append(extractRow({name, price}, "<tr" + pieces[i]).join('|'));
    EXPECT_EQ(rows, QStringList({"Apple|1.20", "Pear|0.90", "Fig|3.00"}));

    // The rows' start tags occur 3 times: the row count is offered although
    // this short page's first threshold (2) lies below it.
    const QVector<qint32> estimate = dataset->EstimateOccurCount(kGolden);
    // A list that is not empty opens with 0; the counts follow in falling order, here 3 for the
    // rows and 1 for a string found once.
    EXPECT_EQ(estimate, QVector<qint32>({0, 3, 1}));
}

TEST_F(MeasurementTest, CalcInitStrCases)
{
    const QString rows = QStringLiteral("abc1234567abc7654321abc1122334");
    struct Case {
        QString text;
        qint32 startPos, count;
        qint32 error;
        QString expected;
    };
    // Lengths are tried from 2 upwards and the first with the wanted count wins, so "ab" is taken
    // although "abc" occurs 3 times as well. The extra "ab" in the second row raises that count to
    // 4 and forces "abc". In 30 equal letters a string of n units occurs 31 - n times, so 15 would
    // need 16 units, more than the search tries. With both numbers bad, the start position is
    // reported.
    const Case cases[] = {
        {rows, 1, 3, 0, "ab"},
        {"xab" + rows, 4, 3, 0, "abc"},
        {QString(30, 'x'), 1, 15, design::err::kNoInitString, ""},
        {rows, 0, 0, design::err::kBadStartPos, ""},
        {rows, 5, 0, design::err::kBadOccurCount, ""},
    };
    for (const Case& c : cases) {
        auto dataset = UI_Entity::create();
        dataset->setInitString("keep");
        dataset->setstartPos(c.startPos);
        dataset->setOccurCount(c.count);
        QString result;
        const Failure f = failureOf([&] { result = dataset->CalcInitStr(c.text); });
        EXPECT_EQ(f.number(), c.error) << c.text.toStdString();
        // A failure leaves the earlier string in place, so a value set by hand survives an
        // unsuccessful calculation.
        EXPECT_EQ(dataset->InitString(), c.error ? QString("keep") : c.expected);
        if (c.error == design::err::kNoInitString) {
            EXPECT_TRUE(f.description().contains(
                "Could not find a suitable Initialization String for the Entity.  Please check that you counted the "
                "number of time the Entity occurs accurately and try again.  If this does not resolve the issue, make "
                "sure the Start Position of the Entity is correctly selected. If that still doesn't resolve the issue "
                "try selecting the beginning of another entity of the same type on this page.  Finally, if that "
                "doesn't work there is probably not a valid initialization string for this entity. You can always "
                "try setting it manually, but do so only if you know what you are doing."));
        }
    }
}

TEST_F(MeasurementTest, EstimateListsFallingCountsAndAlwaysEnds)
{
    // Counts 12, 7, 7, 1 for the lengths 2 to 5 at the text's start.
    QString text = QStringLiteral("abcde") + QStringLiteral("abcdX").repeated(6) + QStringLiteral("abY").repeated(5);
    text += QString(1000 - text.size(), 'z');
    struct Case {
        QString text;
        qint32 startPos;
        QVector<qint32> expected;
        QVector<QPair<qint32, qint32>> progress;
    };
    // The first text has 1000 units and its progress maximum is 10. The count 12 lies above that
    // and is not listed, 7 is listed once although two lengths have it, and 1 ends the list.
    // Progress is the maximum less the count: 10 - 7 = 3 and 10 - 1 = 9. The other rows give an
    // empty list: counts that stay high, a start of 0, a start two units before the end, and one
    // past it.
    const Case cases[] = {
        {text, 1, {0, 7, 1}, {{3, 10}, {9, 10}}},
        {QString(120, 'q'), 1, {}, {}},
        {text, 0, {}, {}},
        {QStringLiteral("xyz").repeated(60), 179, {}, {}},
        {QStringLiteral("xyz").repeated(60), 500, {}, {}},
    };
    for (const Case& c : cases) {
        auto dataset = UI_Entity::create();
        dataset->setstartPos(c.startPos);
        int begins = 0, completes = 0;
        QVector<QPair<qint32, qint32>> progress;
        QObject::connect(dataset.get(), &UI_Entity::OnOccurCtEstBegin, [&] { ++begins; });
        QObject::connect(dataset.get(), &UI_Entity::OnOccurCtEstComplete, [&] { ++completes; });
        QObject::connect(dataset.get(), &UI_Entity::OnOccurCtEstProgressChange,
                         [&](qint32 amount, qint32 max) { progress.append({amount, max}); });
        EXPECT_EQ(dataset->EstimateOccurCount(c.text), c.expected) << c.startPos;
        EXPECT_EQ(progress, c.progress);
        // Both signals come exactly once even when nothing could be estimated, so a listener can
        // pair them to open and close its progress display.
        EXPECT_EQ(begins, 1);
        EXPECT_EQ(completes, 1);
    }
}

// Short rows, each on a line of its own: the row count is offered whether the
// start stands on the first row's tag or on the blank its line break left.
TEST_F(MeasurementTest, EstimateOffersTheCountOfShortRowsOnLinesOfTheirOwn)
{
    QString page = QStringLiteral("<html><body> <h1>Members</h1> <table> <tr><th>Name</th></tr>");
    for (int i = 0; i < 12; ++i)
        page += QStringLiteral(" <tr><td>N%1</td></tr>").arg(i, 2, 10, QLatin1Char('0'));
    page += QStringLiteral(" </table> </body></html> ");
    const qint32 row = qint32(page.indexOf(QStringLiteral("<tr><td>N00"))) + 1;
    // From the tag, "<tr><t" still matches the heading row and counts 13; one more unit,
    // "<tr><td", leaves the 12 rows. From the blank before it the same happens one unit later.
    for (const qint32 start : {row, row - 1}) {
        auto dataset = UI_Entity::create();
        dataset->setstartPos(start);
        EXPECT_TRUE(dataset->EstimateOccurCount(page).contains(12)) << start;
    }
    auto plain = UI_Entity::create();
    plain->setstartPos(qint32(page.indexOf(QStringLiteral("N00"))) + 1);
    // From inside the cell the rows no longer look alike: "N0" fits only N00 to N09, which is 10,
    // and "N00" occurs once.
    EXPECT_FALSE(plain->EstimateOccurCount(page).contains(12));
}

TEST_F(MeasurementTest, EstimateRereadsStateAfterEachPump)
{
    // abab... : from 1 every count stays high; a pump moves the start to the
    // unique tail, whose next candidate is counted once.
    const QString text = QStringLiteral("ab").repeated(400) + QStringLiteral("QZ");
    auto dataset = UI_Entity::create();
    dataset->setstartPos(1);
    std::weak_ptr<UI_Entity> weak = dataset;
    QObject receiver;
    // A queued call waits until events are processed, so it runs inside the estimate and not
    // before it. The start therefore moves while the lengths are being tried.
    QMetaObject::invokeMethod(
        &receiver,
        [&] {
            if (auto d = weak.lock())
                d->setstartPos(801);
        },
        Qt::QueuedConnection);
    EXPECT_EQ(dataset->EstimateOccurCount(text), QVector<qint32>({0, 1}));

    // Dropping the last outside reference inside a pump crashes nothing.
    auto held = UI_Entity::create();
    held->setstartPos(1);
    // The raw pointer makes the call without adding a reference, so the queued reset drops the
    // last one held here while the method is still running. The object has to keep itself alive
    // until it returns, and raw must not be used afterwards.
    UI_Entity* raw = held.get();
    QMetaObject::invokeMethod(&receiver, [&] { held.reset(); }, Qt::QueuedConnection);
    raw->EstimateOccurCount(text);
    // An empty pointer also proves that the queued reset really ran during the estimate.
    EXPECT_FALSE(held);
}

TEST(OccurCountTableTest, CountsEqualTheEngineSearch)
{
    // Few letters make repeats and overlaps likely in short texts, and the pairs in two cases,
    // inside and outside ASCII, make case folding matter.
    const QString alphabet = QStringLiteral("aAbéÉ<>");
    QRandomGenerator random(20240601);
    for (int i = 0; i < 20000; ++i) {
        const int size = 1 + int(random.bounded(40));
        QString text;
        bool ascii = true;
        for (int j = 0; j < size; ++j) {
            const QChar c = alphabet[int(random.bounded(alphabet.size()))];
            ascii = ascii && c.unicode() < 128;
            text.append(c);
        }
        const qint32 start = qint32(random.bounded(size));
        const qint32 length = 1 + qint32(random.bounded(size - start));
        // The cap runs from -1 to 4, where -1 asks the table for the full count; the reference
        // gets INT_MAX - 1 for it.
        const qint32 cap = qint32(random.bounded(6)) - 1;
        const OccurCountTable table(text, start);
        const QString needle = text.mid(start, length);
        const qint32 expected = naiveCount(text, needle, cap < 0 ? INT_MAX - 1 : cap);
        ASSERT_EQ(table.count(length, cap), expected) << text.toStdString() << " " << start << " " << length;
        // The older counter is compared only on texts of plain ASCII; for the others the engine's
        // search is the sole reference.
        if (ascii) {
            ASSERT_EQ(table.count(length, cap), Transformations().GetFindCount(text, needle, cap));
        }
    }
}

TEST_F(MeasurementTest, CalcAttributeOrderSortsStablyAndNumbersSteps)
{
    auto dataset = UI_Entity::create();
    auto a = addField(dataset, 50, 1, 0);
    auto b = addField(dataset, 10, 1, 0);
    auto c = addField(dataset, 50, 1, 0);
    auto d = addField(dataset, 30, 1, 0);
    // Holding the old collection keeps its address in use, so the later inequality proves that a
    // new collection was put in place.
    const auto before = dataset->Attributes();
    dataset->CalcAttributeOrder();
    std::vector<std::shared_ptr<UI_Attrib>> order(dataset->Attributes()->begin(), dataset->Attributes()->end());
    // The starts are 50, 10, 50 and 30. The two fields at 50 keep their earlier order, a before c,
    // and the steps are then numbered from 1.
    EXPECT_EQ(order, (std::vector<std::shared_ptr<UI_Attrib>>{b, d, a, c}));
    EXPECT_EQ(QList<qint16>({b->Step(), d->Step(), a->Step(), c->Step()}), QList<qint16>({1, 2, 3, 4}));
    EXPECT_NE(dataset->Attributes(), before);
    EXPECT_TRUE(dataset->IsDirty());
}

TEST_F(MeasurementTest, CalcAttributeOrderIsAllOrNothing)
{
    // More fields than a 16-bit step holds: nothing moves, no step changes.
    auto dataset = UI_Entity::create();
    auto fields = std::make_shared<UI_Attributes>();
    fields->setUIEntity(dataset);
    // A signed 16-bit step ends at 32767, so 32768 fields are one too many. The starts fall from
    // first to last, so any sorting that took place would show in the first item.
    for (qint32 i = 0; i < 32768; ++i) {
        auto field = UI_Attrib::create();
        field->setAttributestart(32768 - i);
        field->setStep(7);
        fields->Add(field, QString(), i + 1, false);
    }
    dataset->setAttributes(fields);
    const auto first = fields->Item(Variant(qint32(1)));
    EXPECT_EQ(failureNumber([&] { dataset->CalcAttributeOrder(); }), 6);
    EXPECT_EQ(dataset->Attributes(), fields);
    EXPECT_EQ(fields->Item(Variant(qint32(1))), first);
    EXPECT_EQ(first->Step(), 7);
}

TEST_F(MeasurementTest, CalcColSizesSharesThePageLength)
{
    struct Case {
        QString connStr;
        QList<qint32> lengths;
        QList<qint32> expected;
    };
    // The fields share 80 per cent of the page length in proportion to their lengths, each cut at
    // the column maximum. With 8060 that is 6448: 10 of 40 gives 1612 and 30 of 40 gives 4836. For
    // TestProv the first share is 200, so the second would be 600 and is cut to 255. Lengths that
    // add up to 0 give sizes of 0 and no division by zero.
    const Case cases[] = {
        {"Provider=TestProv;Data Source=x", {10, 30}, {200, 255}},
        {"Provider=TestProv;Data Source=x", {0, 0}, {0, 0}},
        // No row of its own: the "Default" row (8060, 8000).
        {"Provider=NoSuchProv;Data Source=x", {10, 30}, {1612, 4836}},
        // No provider: SQLOLEDB (8060, 8000).
        {"", {1}, {6448}},
    };
    for (const Case& c : cases) {
        auto dataset = UI_Entity::create();
        dataset->setDBConnStr(c.connStr);
        QList<std::shared_ptr<UI_Attrib>> fields;
        for (qint32 length : c.lengths)
            fields.append(addField(dataset, 1, length, 0));
        dataset->CalcColSizes();
        QList<qint32> sizes;
        for (const auto& f : fields)
            sizes.append(f->ColumnSize());
        EXPECT_EQ(sizes, c.expected) << c.connStr.toStdString();
    }

    // This comes after the loop because its first rows need the provider's real page length.
    db.exec(QStringLiteral("UPDATE providers SET page_length = 0 WHERE provider_id = 'TestProv'"));
    auto dataset = UI_Entity::create();
    dataset->setDBConnStr("Provider=TestProv;Data Source=x");
    auto field = addField(dataset, 1, 10, 0);
    field->setColumnSize(77);
    EXPECT_EQ(failureNumber([&] { dataset->CalcColSizes(); }), design::err::kNoColumnSizes);
    // The failed calculation leaves automatic sizing off, and the size set by hand is kept.
    EXPECT_FALSE(dataset->AutoCalcColumnSize());
    EXPECT_EQ(field->ColumnSize(), 77);
}
