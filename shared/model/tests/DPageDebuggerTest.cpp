#include <gtest/gtest.h>

#include "shared/model/DPageDebugger.h"
#include "shared/model/ParserInstruction.h"
#include "shared/model/tests/ModelTestSupport.h"

using namespace model_test;

namespace {

// Feeds actions as a dataset run reports them: slices of one page.
class Recorder : public ::testing::Test {
protected:
    void SetUp() override
    {
        page = QString(200, u'.');
        page.replace(4, 4, QStringLiteral("<tr>"));
        recorder.RecordExtraction();
    }
    void act(TokenTypeEnum type, qint32 start, const QString& value, const TextSlice& source = TextSlice())
    {
        recorder.AddNewParserInstruction(QStringLiteral("Books"), QStringLiteral("title"), type, start, value, source,
                                         QStringLiteral("m"));
    }
    qint32 recorded(qint32 position)
    {
        recorder.StepFirst();
        while (recorder.Position() < position)
            recorder.StepNext();
        return recorder.CurrentInstruction()->StartIndex();
    }

    QString page;
    DPageDebugger recorder;
};

TEST_F(Recorder, PositionsBecomeAbsolute)
{
    const TextSlice whole(page);
    act(EntityInit, 5, QStringLiteral("<tr>"), whole);
    const TextSlice row = whole.mid(119, 40);  // the row text begins at 120
    act(FieldStartTag, 3, QStringLiteral("<b>"), row);
    act(FieldEndTag, 10, QStringLiteral("</b>"));
    act(FieldValue, 6, QStringLiteral("abcd"));
    act(FieldEndTagNotFound, -1, QStringLiteral("</x>"));
    recorder.StopRecording();
    EXPECT_EQ(recorder.Position(), 1);
    EXPECT_EQ(recorded(1), 5);
    EXPECT_EQ(recorded(2), 122);
    EXPECT_EQ(recorded(3), 129);
    EXPECT_EQ(recorded(4), 125);
    EXPECT_EQ(recorded(5), -1);
    EXPECT_EQ(recorder.CurrentInstruction()->Length(), 4);
    recorder.StepFirst();
    EXPECT_EQ(recorder.CurrentInstruction()->SourceText(), page);
}

TEST_F(Recorder, CurrentInstructionFailsWhileRecording)
{
    act(EntityInit, 5, QStringLiteral("<tr>"), TextSlice(page));
    EXPECT_EQ(raisedFailure([&] { recorder.CurrentInstruction(); }).number(), 9);
}

TEST_F(Recorder, EmptyListHasNoInstructionAndStepLastGivesZero)
{
    DPageDebugger fresh;
    EXPECT_EQ(fresh.CurrentInstruction(), nullptr);
    fresh.StepLast();
    EXPECT_EQ(fresh.Position(), 0);
}

TEST_F(Recorder, RowSteps)
{
    for (qint32 i = 1; i <= 20; ++i)
        act(i == 1 || i == 9 || i == 17 ? EntityInit : FieldValue, 1, QStringLiteral("v"), TextSlice(page));
    recorder.StopRecording();
    auto at = [&](qint32 p) {
        recorder.StepFirst();
        while (recorder.Position() < p)
            recorder.StepNext();
    };
    at(12);
    EXPECT_TRUE(recorder.StepBackRow(true));
    EXPECT_EQ(recorder.Position(), 12);
    EXPECT_TRUE(recorder.StepBackRow());
    EXPECT_EQ(recorder.Position(), 1);
    at(12);
    EXPECT_TRUE(recorder.StepNextRow());
    EXPECT_EQ(recorder.Position(), 17);
    at(9);
    EXPECT_FALSE(recorder.StepBackRow());
    EXPECT_EQ(recorder.Position(), 9);
    recorder.StepFirst();
    EXPECT_FALSE(recorder.StepBack());
    recorder.StepLast();
    EXPECT_FALSE(recorder.StepNext());
    EXPECT_FALSE(recorder.StepNextRow());
}

TEST_F(Recorder, PeriodicPageRecordsTrueOffsets)
{
    QString periodic;
    for (int i = 0; i < 5; ++i)
        periodic += QStringLiteral("<tr>ab</tr>");
    const TextSlice whole(periodic);
    act(EntityInit, 1, QStringLiteral("<tr>"), whole);
    const TextSlice third = whole.mid(22);   // the third row, identical to the first
    act(EntityInit, 1, QStringLiteral("<tr>"), third);
    act(FieldStartTag, 1, QStringLiteral("<tr>"), third.mid(0, 11));
    recorder.StopRecording();
    EXPECT_EQ(recorded(2), 23);
    EXPECT_EQ(recorded(3), 23);
}

TEST_F(Recorder, SecondRecordingMatchesFreshRecorder)
{
    const TextSlice whole(page);
    act(EntityInit, 5, QStringLiteral("<tr>"), whole);
    act(FieldStartTag, 3, QStringLiteral("<b>"), whole.mid(150, 10));
    recorder.StopRecording();

    const QString other = QStringLiteral("xx<tr>row<b>v</b>");
    auto record = [&](DPageDebugger& r) {
        r.RecordExtraction();
        const TextSlice text(other);
        r.AddNewParserInstruction(QString(), QString(), EntityInit, 3, QStringLiteral("<tr>"), text, QString());
        r.AddNewParserInstruction(QString(), QString(), FieldStartTag, 4, QStringLiteral("<b>"), text.mid(2),
                                  QString());
        r.StopRecording();
        QList<qint32> out;
        for (qint32 p = 1; p <= r.Count(); ++p) {
            r.StepFirst();
            while (r.Position() < p)
                r.StepNext();
            out << r.CurrentInstruction()->StartIndex();
        }
        return out;
    };
    DPageDebugger fresh;
    EXPECT_EQ(record(recorder), record(fresh));
}

}  // namespace

namespace {

// The record is bounded in bytes: a run of actions whose values stand on the
// page costs a fixed entry each, its names and messages once; past the bound
// the record holds the first actions, says so, and steps through them.
TEST(RecorderBound, HoldsWhatFitsAndSaysWhenItIsFull)
{
    QString page;
    for (int r = 0; r < 1000; ++r)
        page += QStringLiteral("<tr><b>value %1</b></tr>").arg(r, 4, 10, QLatin1Char('0'));
    const TextSlice whole(page);
    const qsizetype rowLength = page.size() / 1000;
    // One row as a run reports it: its start (in the text that remains),
    // the field's tags and value (found on the page),
    // a filtered value found nowhere on it, and a tag not found.
    auto row = [&](DPageDebugger& r, qint32 n) {
        const TextSlice rowText = whole.mid(qsizetype(n % 1000) * rowLength, rowLength);
        const QString value = rowText.view().mid(7, 10).toString();
        r.AddNewParserInstruction("Rows", QString(), EntityInit, 1, "<tr>", whole.mid(rowText.begin()), "Found row.");
        r.AddNewParserInstruction("Rows", "v", FieldStartTag, 5, "<b>", rowText, "Found field start tag.");
        r.AddNewParserInstruction("Rows", "v", FieldValue, 8, value, TextSlice(), "Found value.");
        r.AddNewParserInstruction("Rows", "v", FieldEndTag, 18, "</b>", TextSlice(), "Found field end tag.");
        r.AddNewParserInstruction("Rows", "v", FilteredFieldValue, 8, value.toUpper(), TextSlice(), "Filtered.");
        r.AddNewParserInstruction("Rows", "w", FieldEndTagNotFound, -1, "</i>", TextSlice(), "Not found.");
    };

    // Ordinary: 1,000 rows are held whole, each value read back as recorded.
    DPageDebugger small;
    small.RecordExtraction();
    for (qint32 n = 0; n < 1000; ++n)
        row(small, n);
    small.StopRecording();
    EXPECT_FALSE(small.IsFull());
    EXPECT_EQ(small.RecordNote(), QString());
    EXPECT_EQ(small.Count(), 6000);
    // A fixed entry an action, and each value found nowhere on the page once.
    EXPECT_LT(small.RecordBytes(), 6000 * 40 + 1000 * 90);
    small.StepLast();
    small.StepBack();
    const auto filtered = small.CurrentInstruction();
    EXPECT_EQ(filtered->TokenType(), FilteredFieldValue);
    EXPECT_EQ(filtered->TokenValue(), "VALUE 0999");
    small.StepBack();
    small.StepBack();
    EXPECT_EQ(small.CurrentInstruction()->TokenValue(), "value 0999");
    EXPECT_EQ(small.CurrentInstruction()->StartIndex(), qint32(999 * rowLength + 8));
    EXPECT_EQ(small.CurrentInstruction()->message(), "Found value.");

    // Hostile: rows without end, each with a value of its own, fill the
    // record; what it holds stays within the bound and can be stepped.
    DPageDebugger big;
    big.RecordExtraction();
    qint32 rows = 0;
    while (!big.IsFull() && rows < 4'000'000)
        row(big, rows++);
    big.StopRecording();
    ASSERT_TRUE(big.IsFull());
    EXPECT_LE(big.RecordBytes(), DPageDebugger::kMaxRecordBytes);
    EXPECT_GT(big.RecordBytes(), DPageDebugger::kMaxRecordBytes - 1024);
    EXPECT_GT(big.Count(), 1'000'000);
    EXPECT_EQ(big.RecordNote(),
              QStringLiteral("The replay holds the first %1 actions of this run: its record is full.").arg(big.Count()));
    big.StepLast();
    EXPECT_EQ(big.Position(), big.Count());
    EXPECT_TRUE(big.CurrentInstruction());
    EXPECT_FALSE(big.StepNext());
    EXPECT_TRUE(big.StepBackRow());
    EXPECT_EQ(big.CurrentInstruction()->TokenType(), EntityInit);

    // A new recording starts afresh.
    big.RecordExtraction();
    row(big, 0);
    big.StopRecording();
    EXPECT_FALSE(big.IsFull());
    EXPECT_EQ(big.Count(), 6);
}

}  // namespace
