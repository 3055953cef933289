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
