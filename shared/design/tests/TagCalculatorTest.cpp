// Finding a Selection Pane text in the page source and growing the tags
// that cut a field out of its row.
#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QScopeGuard>
#include <malloc.h>

#include "shared/design/DesignErrors.h"
#include "shared/design/TagCalculator.h"
#include "shared/model/TextSearch.h"
#include "shared/text/Transformations.h"
#include "platform/runtime/Dictionary.h"
#include "tests/support/FailureOf.h"
#include "tests/support/Growth.h"
#include "tests/support/ReferenceTagSearch.h"
#include "tests/support/RichPageText.h"

namespace {

const QString kNotFoundText = QStringLiteral(
    "The selection contains data that is formatted inconsistently and could produce poor extraction results.  "
    "Try making a more granular selection or alternatively a expand the selection.");

}  // namespace

TEST(TagCalculatorTest, FindSelectionPlacesAndShortensSelections)
{
    struct Case {
        QString source;
        QString selection;
        qint32 inner;
        qint32 outerPos, outerLen, innerPos;
    };
    const Case cases[] = {
        {"xx<b>Price 10</b>yy", "<b>Price 10</b>", 3, 3, 15, 6},
        {"xx<b>Price 10</b>yy", "<B>PRICE 10</B>", 3, 3, 15, 6},
        {"<p><b>abc</b>def</p>", "<b>abc</b>def</i></u>", 3, 4, 13, 7},
        {"zz<span>abc</span>", "<div><span>abc</span>", 11, -2, 9, 9},
        // Found at 5, 5 tag characters dropped: found, though OuterSelPos is 0.
        {"abcd<span>abc</span>", "<div><span>abc</span>", 11, 0, 9, 11},
        {"x<ab y", "<abc", 1, 2, 3, 3},
    };
    for (const Case& c : cases) {
        QString selection = c.selection;
        const TagCalculator::Place place = TagCalculator().FindSelection(c.source, selection, c.inner);
        EXPECT_EQ(place.OuterSelPos, c.outerPos) << c.selection.toStdString();
        EXPECT_EQ(place.OuterSelLen, c.outerLen) << c.selection.toStdString();
        EXPECT_EQ(place.InnerSelPos, c.innerPos) << c.selection.toStdString();
        EXPECT_EQ(selection.size(), c.outerLen);
    }
}

TEST(TagCalculatorTest, FindSelectionFailuresCarryTheirSourcesAndTexts)
{
    struct Case {
        QString source;
        QString selection;
        qint32 inner;
        qint32 number;
        QString raisingSource;
        QString text;
    };
    const Case cases[] = {
        {"zz<span>abc</span>", "<div><span>abc</span>", 2, design::err::kSelectionNotFound,
         "TagCalculator.FindSelection", kNotFoundText},
        {"<i>ab</i><i>ab</i>", "<i>ab</i>", 0, design::err::kSelectionNotUnique, "FindSelection",
         "Please make a larger selection in the Browser or Source Window."},
        {"abc", "zzz", 0, design::err::kSelectionNotFound, "TagCalculator.FindSelection", kNotFoundText},
        // Cut to nothing: not found, never a count of "".
        {"abc", "</td>", 0, design::err::kSelectionNotFound, "TagCalculator.FindSelection", kNotFoundText},
        {"abc", "", 0, design::err::kSelectionNotFound, "FindSelection", "Please Make a selection."},
        // One case rule: É and é are the same letter for the count.
        {"xÉmile yémile", "émile", 0, design::err::kSelectionNotUnique, "FindSelection",
         "Please make a larger selection in the Browser or Source Window."},
    };
    for (const Case& c : cases) {
        QString selection = c.selection;
        const Failure f = raisedFailure([&] { TagCalculator().FindSelection(c.source, selection, c.inner); });
        EXPECT_EQ(f.number(), c.number) << c.selection.toStdString();
        // Through a labelled frame the report carries source and text.
        EXPECT_TRUE(f.source() == c.raisingSource || f.description().contains(c.raisingSource))
            << c.selection.toStdString();
        EXPECT_TRUE(f.description().contains(c.text)) << f.description().toStdString();
    }
}

TEST(TagCalculatorTest, CoreFailuresBuildNoReport)
{
    const qint64 before = TagCalculator::labelledFindFailures();
    const QString source = QString("<i>ab</i>").repeated(1000);
    for (int i = 0; i < 5000; ++i) {
        QString selection = QStringLiteral("<i>ab</i>");
        TagCalculator::Place place;
        EXPECT_EQ(TagCalculator::findSelectionCore(source, selection, 0, place), design::err::kSelectionNotUnique);
    }
    EXPECT_EQ(TagCalculator::labelledFindFailures(), before);
}

// Lists of rows as rich as real pages, half of them grown past 500 units,
// and selections cut from them as they are, in another case, or with tags or
// characters the source lacks at either end: the search ends as the search
// per shortening (reference::findSelection) does, in result, place and the
// text finally searched for.
TEST(TagCalculatorTest, FindSelectionEqualsTheSearchPerShortening)
{
    const quint32 seeds[] = {63301, 63302, 63303, 63304};
    for (const quint32 seed : seeds) {
        testsupport::RichPageText generator(seed, seed % 2 == 1);
        QRandomGenerator& random = generator.random();
        for (int i = 0; i < 400; ++i) {
            QString source = generator.rows();
            if (random.bounded(2)) {
                while (source.size() <= 500)
                    source += source.left(qint32(random.bounded(source.size() + 1))) + generator.rows();
            }
            const qint32 n = qint32(source.size());
            const qint32 from = qint32(random.bounded(n));
            QString selection = source.mid(from, 1 + qint32(random.bounded(qMin(n - from, 120))));
            switch (random.bounded(6)) {
            case 0:
                selection = selection.toUpper();
                break;
            case 1:
                selection += QStringLiteral("</td></tr>");
                break;
            case 2:
                selection = QStringLiteral("<div><span>") + selection;
                break;
            case 3:
                selection += generator.pieces(2);
                break;
            case 4:
                selection = generator.pieces(3);
                break;
            default:
                break;
            }
            const qint32 inner = qint32(random.bounded(selection.size() + 1));
            QString expected = selection;
            TagCalculator::Place expectedPlace;
            const qint32 expectedNumber = reference::findSelection(source, expected, inner, expectedPlace);
            TagCalculator::Place place;
            const qint32 number = TagCalculator::findSelectionCore(source, selection, inner, place);
            const std::string shown =
                testsupport::RichPageText::escaped(source) + " / " + testsupport::RichPageText::escaped(expected);
            ASSERT_EQ(number, expectedNumber) << shown;
            ASSERT_EQ(testsupport::RichPageText::escaped(selection), testsupport::RichPageText::escaped(expected))
                << shown;
            ASSERT_EQ(place.OuterSelPos, expectedPlace.OuterSelPos) << shown;
            ASSERT_EQ(place.OuterSelLen, expectedPlace.OuterSelLen) << shown;
            ASSERT_EQ(place.InnerSelPos, expectedPlace.InnerSelPos) << shown;
        }
    }
}

TEST(TagCalculatorTest, CalculateAttributeTagsGrowsShortestUniqueTags)
{
    struct Case {
        QString text;
        qint32 pos, len, prev, next, minStart, minEnd;
        QString start, end;
    };
    const Case cases[] = {
        {"ab:1|ab:7xy", 9, 1, 0, -1, 3, 2, "|ab:", "xy"},
        {"a-c-c!", 1, 3, 0, -1, 3, 2, "", "-c!"},
        {"1000x", 1, 2, 0, -1, 3, 2, "", "00x"},
    };
    for (const Case& c : cases) {
        const TagCalculator::Tags tags =
            TagCalculator().CalculateAttributeTags(c.text, c.pos, c.len, true, c.prev, c.next, c.minStart, c.minEnd);
        EXPECT_EQ(tags.StartTag, c.start) << c.text.toStdString();
        EXPECT_EQ(tags.EndTag, c.end) << c.text.toStdString();
    }
    const Failure f = raisedFailure(
        [] { TagCalculator().CalculateAttributeTags("xyzababab", 4, 4, true, 0, -1, 3, 2); });
    EXPECT_EQ(f.number(), design::err::kNoTag);
    EXPECT_TRUE(f.description().contains("GetUniqueTagAfterAttribute Method"));
}

namespace {

using reference::tagsNow;

// A field and a window at random in a text of size units, with random
// minimum tag lengths: the arguments of CalculateAttributeTags.
struct Window {
    qint32 pos, len, prev, next, minStart, minEnd;
    bool allowSpaces;

    Window(QRandomGenerator& random, qint32 size, qint32 pos)
        : pos(pos), len(1 + qint32(random.bounded(size - pos + 2))), prev(qint32(random.bounded(pos))),
          next(random.bounded(3) == 0 ? -1 : pos + qint32(random.bounded(size - pos + 3))),
          minStart(qint32(random.bounded(5))), minEnd(qint32(random.bounded(5))), allowSpaces(random.bounded(4) != 0)
    {
    }
    QString tagsNow(const QString& text) const
    {
        return reference::tagsNow(text, pos, len, allowSpaces, prev, next, minStart, minEnd);
    }
    QString tagsBefore(const QString& text) const
    {
        return reference::tags(text, pos, len, allowSpaces, prev, next, minStart, minEnd);
    }
    QString shown() const
    {
        return QStringLiteral(" pos %1 len %2 prev %3 next %4 min %5/%6 spaces %7")
            .arg(pos).arg(len).arg(prev).arg(next).arg(minStart).arg(minEnd).arg(allowSpaces);
    }
};

}  // namespace

// Many small windows over few letters, tags, case variants and blanks: the
// one-pass tables give the tags (or the failure) the search per growth
// step gave.
TEST(TagCalculatorTest, TagsEqualTheSearchPerGrowthStep)
{
    const QList<QStringList> alphabets = {
        {"a", "b"},
        {"a", "A", "b"},
        {"a", "b", "c"},
        {"a", " ", "b"},
        {"<td>", "</td>", "x"},
        {"<TD>", "<td>", " ", "1"},
        {"é", "É", "e"},
        {"ab", "aB", " ", "<"},
    };
    QRandomGenerator random(59001);
    int tried = 0;
    for (int i = 0; i < 20000; ++i) {
        const QStringList& alphabet = alphabets[i % alphabets.size()];
        QString text;
        const int tokens = 1 + int(random.bounded(24));
        for (int t = 0; t < tokens; ++t)
            text += alphabet[int(random.bounded(alphabet.size()))];
        const qint32 size = qint32(text.size());
        const Window w(random, size, 1 + qint32(random.bounded(size)));
        const QString expected = w.tagsBefore(text);
        ASSERT_EQ(w.tagsNow(text), expected) << '"' << text.toStdString() << '"' << w.shown().toStdString();
        tried += expected.startsWith(QStringLiteral("error")) ? 0 : 1;
    }
    EXPECT_GT(tried, 3000);  // most cases give tags, not only failures
}

// A start tag grows left a unit at a time; one that opens on the second half
// of an emoji is never found by the engine's search, so it is never taken:
// the tag takes the whole emoji, and the engine cuts the field from every row.
TEST(TagCalculatorTest, AStartTagNeverOpensInsideAnEmoji)
{
    const QString thumbs = QString::fromUtf16(u"\U0001F44D");
    QStringList rows;
    for (const char* name : {"bob", "ann", "joe"})
        rows << QStringLiteral("<li>by <b>") + QLatin1String(name) + QStringLiteral("</b> rated ") + thumbs +
                    QStringLiteral(" <b>3.5</b></li>");
    const QString list = rows.join(QString());
    const qint32 rowStart = qint32(rows[0].size());
    const qint32 pos = qint32(list.indexOf(QStringLiteral("3.5"), rowStart)) + 1;
    const qint32 next = rowStart + qint32(rows[1].size());
    const TagCalculator::Tags tags = TagCalculator().CalculateAttributeTags(list, pos, 3, true, rowStart, next, 3, 2);
    EXPECT_EQ(tags.StartTag, thumbs + QStringLiteral(" <b>"));
    EXPECT_EQ(tags.StartTag, reference::tags(list, pos, 3, true, rowStart, next, 3, 2).section(u'|', 0, 0));
    for (QString row : rows) {
        const Variant cut = Transformations().GetStringBetweenTagsAndTruncate(tags.StartTag, tags.EndTag, row);
        const auto dict = std::dynamic_pointer_cast<Dictionary>(cut.toObject());
        ASSERT_TRUE(dict);
        EXPECT_EQ(dict->value(QStringLiteral("StringBetweenTags")).toString(), QStringLiteral("3.5"));
    }
}

QString escaped(const QString& text) { return QString::fromStdString(testsupport::RichPageText::escaped(text)); }

// Windows over rows as rich as real pages, many seeds: the one-pass tables
// give the tags (or the failure) of the reference search per growth step
// (reference::tags) on every window, fields next to astral letters
// included, and windows whose edges cut a pair too; but for the one
// departure made on purpose (reference::departsOnPurpose), a few windows in
// a seed whose field ends inside a pair.
TEST(TagCalculatorTest, TagsEqualTheSearchPerGrowthStepOnRichRows)
{
    struct Seed {
        quint32 seed;
        bool astral;
    };
    const Seed seeds[] = {{63001, true}, {63002, true}, {63003, true}, {63004, true},
                          {63005, false}, {63006, false}, {63007, true}, {63008, false}};
    for (const Seed& seed : seeds) {
        testsupport::RichPageText generator(seed.seed, seed.astral);
        QRandomGenerator& random = generator.random();
        int differ = 0;
        int tagged = 0;
        int departures = 0;  // tags the reference took opening inside a pair: never taken now
        QString firstDiffering;
        for (int i = 0; i < 2500; ++i) {
            const QString text = generator.rows();
            const qint32 size = qint32(text.size());
            qint32 pos = 1 + qint32(random.bounded(size));
            // A third of the fields start right after an astral letter, where there is one.
            if (random.bounded(3) == 0) {
                const qint32 at = qint32(random.bounded(size));
                for (qint32 k = at; k < size; ++k) {
                    if (k > 0 && text[k - 1].isLowSurrogate()) {
                        pos = k + 1;
                        break;
                    }
                }
            }
            const Window w(random, size, pos);
            const QString expected = w.tagsBefore(text);
            const QString now = w.tagsNow(text);
            tagged += expected.startsWith(QStringLiteral("error")) ? 0 : 1;
            if (reference::departsOnPurpose(expected, now)) {
                ++departures;
                continue;
            }
            if (now != expected && differ++ == 0) {
                firstDiffering = QStringLiteral("\"") + escaped(text) + QStringLiteral("\"") + w.shown() +
                                 QStringLiteral(": ") + escaped(now) + QStringLiteral(" for ") + escaped(expected);
            }
        }
        EXPECT_EQ(differ, 0) << "seed " << seed.seed << ": " << firstDiffering.toStdString();
        EXPECT_GT(tagged, 400) << "seed " << seed.seed;  // most windows give tags, not only failures
        EXPECT_LT(departures, 10) << "seed " << seed.seed;
    }
}

namespace {

// A window built to break tag inference, at about `units` units, and where
// its field stands: the tags grow over the whole window.
struct TagShape {
    const char* name;
    QString text;
    qint32 pos, len;
};

TagShape identicalRows(qint32 units)
{
    const QString row = QStringLiteral("<tr><td class=\"n\">Apple</td><td>1.20</td></tr>\n");
    QString text = row.repeated(units / row.size() + 1);
    const qint32 pos = qint32(text.lastIndexOf(QStringLiteral("1.20"))) + 1;
    return {"start: a field in the last of identical rows", text, pos, 4};
}

TagShape runBeforeField(qint32 units)
{
    return {"start: a run of one character before the field", QString(units, u'a') + QStringLiteral("Field</td>"),
            units + 1, 5};
}

TagShape dashesAfterField(qint32 units)
{
    // The field is the run's first four dashes: the end tag takes the rest of the run.
    return {"end: a last field in <pre> of dashes", QStringLiteral("<pre>") + QString(units, u'-') +
            QStringLiteral("</pre>"), 6, 4};
}

TagShape ababAfterField(qint32 units)
{
    return {"end: a last field in abab...", QStringLiteral("<b>") + QStringLiteral("ab").repeated(units / 2) +
            QStringLiteral("</b>"), 4, 2};
}

}  // namespace

// Each shape costs what the window is: 4 times the units take about 4 times
// the processor time (the search per growth step took 16 times, and about
// 10 s for the start tag at 64 K units), with the search's tags on the
// small windows.
TEST(TagCalculatorTest, InferenceGrowsLinearlyOnShapesBuiltToBreakIt)
{
    // Blocks of a megabyte would be mapped afresh on each run and their
    // first touch charged to the larger size only: they come from the heap
    // and stay there while this test measures.
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    const auto restore = qScopeGuard([] {
        mallopt(M_MMAP_MAX, 65536);
        mallopt(M_TRIM_THRESHOLD, 128 * 1024);
    });
    using Shape = TagShape (*)(qint32);
    const Shape shapes[] = {identicalRows, runBeforeField, dashesAfterField, ababAfterField};
    for (const Shape shape : shapes) {
        for (const qint32 units : {40, 200}) {
            const TagShape small = shape(units);
            EXPECT_EQ(tagsNow(small.text, small.pos, small.len, true, 0, -1, 3, 2),
                      reference::tags(small.text, small.pos, small.len, true, 0, -1, 3, 2))
                << small.name;
        }
        // Against a pass over the same window, back to back: a megabyte's
        // text outgrows caches that a quarter of it fits.
        const testsupport::BaselinedGrowth growth = testsupport::timedGrowthOverBaseline(
            64 * 1024, "units",
            [&](qint64 units) {
                auto s = std::make_shared<const TagShape>(shape(qint32(units)));
                return testsupport::StepAndBaseline{[s] {
                                                        const QString tags =
                                                            tagsNow(s->text, s->pos, s->len, true, 0, -1, 3, 2);
                                                        EXPECT_FALSE(tags.startsWith(QStringLiteral("error"))) << s->name;
                                                    },
                                                    [s] { testsupport::passOver(s->text); }};
            },
            {.mostSize = 1024 * 1024});
        EXPECT_TRUE(testsupport::isLinearOverBaseline(growth)) << shape(40).name;
    }
}
