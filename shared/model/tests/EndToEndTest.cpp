/*
 * Runs one extraction from stored definitions to output rows. The fixture saves a page with three
 * datasets and their fields; the test loads that page afresh, creates the output tables, records
 * the run with a DPageDebugger and then extracts the same HTML for real. It compares the output
 * tables, the leftover text, the progress signals and the per-dataset statistics, and finally
 * steps through the recording to check text positions.
 */
#include <gtest/gtest.h>

#include "platform/data/Connection.h"
#include "shared/metabase/MetaDoc.h"
#include "shared/metabase/MetaEntities.h"
#include "shared/metabase/MetaEntity.h"
#include "shared/metabase/MetaField.h"
#include "shared/metabase/MetaFields.h"
#include "shared/model/Attrib.h"
#include "shared/model/DPageDebugger.h"
#include "shared/model/DataPage.h"
#include "shared/model/Entities.h"
#include "shared/model/Entity.h"
#include "shared/model/ParserInstruction.h"
#include "shared/model/tests/ModelTestSupport.h"
#include "tests/support/FakeDoc.h"

using namespace model_test;

namespace {

// Three root datasets interleaved on one list page; one book row is written
// in capitals, one book has no price, links are relative.
const char* const kPage = R"(<html>
<head>
<title>Shop list</title>
<meta charset="utf-8">
</head>
<body>
<h1>Books and authors</h1>
<p>Our picks of the week.</p>
<!-- list starts -->
<table>
<tr class="book">
  <td class="t">Dune</td>
  <td class="p">$9.99</td>
  <td><a href="../b/1.html">more</a></td>
</tr>
<li class="author">
  <span>Frank Herbert</span>
</li>
<TR CLASS="BOOK">
  <td class="t">Emma</td>
  <td><a href="../b/2.html">more</a></td>
</TR>
<div class="ad">
  <em>Sale!</em>
</div>
<tr class="book">
  <td class="t">Ulysses</td>
  <td class="p">$12.50</td>
  <td><a href="/c/3.html">more</a></td>
</tr>
<li class="author">
  <span>Jane Austen</span>
</li>
<li class="author">
  <span>James Joyce</span>
</li>
<div class="ad">
  <em>Free shipping</em>
</div>
</table>
<!-- list ends -->
<p>Prices include tax.</p>
<p>Delivery within three days.</p>
<ul>
  <li>Help</li>
  <li>Contact</li>
  <li>Returns</li>
</ul>
<p>Opening hours:</p>
<p>Monday to Friday 9 to 18</p>
<p>Saturday 10 to 14</p>
<p>Sunday closed</p>
<footer>
  <p>Shop Ltd.</p>
  <p>Main Street 1</p>
  <p>12345 Town</p>
</footer>
<script>var shop = 1;</script>
</body>
</html>
)";

const QString kUri = QStringLiteral("http://shop.test/list/p1.html");

class EndToEnd : public ModelDbTest {
protected:
    // Stores a dataset whose output table has the same name as the dataset, so rowsOf can be
    // called with that name. The connection string must match the one the test opens later, or the
    // rows would be looked up in another place. An empty metaIds list yields a table with field
    // columns alone.
    std::shared_ptr<Entity> dataset(const std::shared_ptr<DataPage>& page, const QString& name, const QString& init,
                                    const std::vector<qint32>& metaIds)
    {
        auto entity = Entity::create();
        entity->setDatapageId(page->Id());
        entity->setEntityName(name);
        entity->setTableName(name);
        entity->setInitString(init);
        entity->setDBConnStr(QStringLiteral("Provider=SQLOLEDB;Initial Catalog=ShopOut;Data Source=H\\TallowindStd"));
        auto meta = std::make_shared<MetaFields>();
        for (qint32 id : metaIds) {
            auto field = std::make_shared<MetaField>();
            field->Load(id);
            meta->Add(field);
        }
        // Assigned before Save so that the selection is stored with the entity; the test extracts
        // through a newly loaded page, not through this object.
        entity->setSelectedMetaFields(meta);
        entity->Save();
        return entity;
    }
    // The step gives the field's place in the row, counted from 1. Start and end are the literal
    // texts that enclose the value.
    void field(const std::shared_ptr<Entity>& entity, const QString& column, qint16 step, const QString& start,
               const QString& end, const QString& type, bool optional = false)
    {
        auto f = savedField(entity, column, step, start, end);
        f->setColumnType(type);
        f->setIsOptional(optional);
        f->setColumnSize(300);
        // Type, optional flag and size are set after savedField returns, so a further Save is
        // needed for the reloaded page to see them.
        f->Save();
    }
    // Reads a whole table as text in rowid order, which stands for the order of insertion, so
    // expected rows can be listed as they occur in the page. An empty table gives an empty vector
    // without moving the cursor.
    static std::vector<QStringList> rowsOf(db::Connection& conn, const QString& table)
    {
        db::Recordset rs = conn.execute(QStringLiteral("SELECT * FROM \"%1\" ORDER BY rowid").arg(table));
        std::vector<QStringList> out;
        if (rs.recordCount() == 0)
            return out;
        for (rs.moveFirst(); !rs.eof(); rs.moveNext()) {
            QStringList row;
            for (qint32 i = 0; i < rs.fieldCount(); ++i)
                row << (rs.value(i).isNull() ? QStringLiteral("<null>") : rs.value(i).toString());
            out.push_back(row);
        }
        return out;
    }
};

TEST_F(EndToEnd, ListPageExtractsIntoThreeTables)
{
    auto stored = savedPage(QStringLiteral("Shop"));
    // The four metadata ids add four columns after title, price and link, which makes the seven
    // values per row expected below.
    auto books = dataset(stored, QStringLiteral("Books"), QStringLiteral("<tr class=\"book\">"), {20, 9, 8, 4});
    field(books, QStringLiteral("title"), 1, QStringLiteral("<td class=\"t\">"), QStringLiteral("</td>"),
          QStringLiteral("RAW"));
    // Price is optional because the Emma row has none; that row must still be written, with a null
    // and without an error. NUMBER also drops the currency sign, so "$9.99" is stored as 9.99.
    field(books, QStringLiteral("price"), 2, QStringLiteral("<td class=\"p\">"), QStringLiteral("</td>"),
          QStringLiteral("NUMBER"), true);
    field(books, QStringLiteral("link"), 3, QStringLiteral("href=\""), QStringLiteral("\""), QStringLiteral("URL"));
    auto authors = dataset(stored, QStringLiteral("Authors"), QStringLiteral("<li class=\"author\">"), {});
    field(authors, QStringLiteral("name"), 1, QStringLiteral("<span>"), QStringLiteral("</span>"),
          QStringLiteral("RAW"));
    auto ads = dataset(stored, QStringLiteral("Ads"), QStringLiteral("<div class=\"ad\">"), {});
    field(ads, QStringLiteral("text"), 1, QStringLiteral("<em>"), QStringLiteral("</em>"), QStringLiteral("RAW"));

    auto page = DataPage::create();
    // Loading into a new object makes the run depend on what was saved rather than on the objects
    // built above.
    page->Load(stored->Id());
    page->CreateDB(false);
    auto doc = std::make_shared<FakeDoc>(FakeDoc::Fields{kUri});
    page->setDoc(doc);
    DPageDebugger recorder;
    recorder.setDataPage(page);
    recorder.setSourceText(QString::fromUtf8(kPage));
    recorder.RecordExtraction();
    qint32 progress = 0;
    // Connected after RecordExtraction, so the counter covers the real extraction alone.
    QObject::connect(page.get(), &DataPage::OnProgressChange, [&](qint32, qint32) { ++progress; });

    const QString source = QString::fromUtf8(kPage);
    QString text = source;
    page->Extract(text, false);

    EXPECT_EQ(page->RunErrorCount(), 0);
    // One signal per extracted row: 3 books, 3 authors and 2 ads make 8.
    EXPECT_EQ(progress, 8);
    // Extract shortens the text it is given. What remains starts at the end tag of the last value,
    // "Free shipping"; the search string includes the closing table tag because the first ad is
    // followed by a book row instead.
    EXPECT_EQ(text, source.mid(source.indexOf(QStringLiteral("</em>\n</div>\n</table>"))));

    db::Connection out(QStringLiteral("Provider=SQLOLEDB;Initial Catalog=ShopOut;Data Source=H\\TallowindStd"));
    // Taken from the document after the run, so the expected rows carry the same start time that
    // the extraction used.
    const QString start = doc->Metadata()->ExtractionStart().toIsoText();
    const auto booksRoot = page->RootEntities()->Item(Variant(books->Id()));
    const std::vector<QStringList> expectedBooks = {
        {"Dune", "9.99", "http://shop.test/b/1.html", kUri, start, "3", books->Id()},
        {"Emma", "<null>", "http://shop.test/b/2.html", kUri, start, "3", books->Id()},
        {"Ulysses", "12.50", "http://shop.test/c/3.html", kUri, start, "3", books->Id()},
    };
    EXPECT_EQ(rowsOf(out, QStringLiteral("Books")), expectedBooks);
    EXPECT_EQ(rowsOf(out, QStringLiteral("Authors")),
              (std::vector<QStringList>{{"Frank Herbert"}, {"Jane Austen"}, {"James Joyce"}}));
    EXPECT_EQ(rowsOf(out, QStringLiteral("Ads")), (std::vector<QStringList>{{"Sale!"}, {"Free shipping"}}));

    const auto stats = doc->Metadata()->MetaEntities();
    struct Counts {
        QString id;
        qint32 occur, extracted, errors;
    };
    // Each entry lists occurrences, extracted rows and errors. Books expects 3, 3, 0, so the
    // absent optional price counts neither as a lost row nor as an error.
    for (const Counts& c : {Counts{books->Id(), 3, 3, 0}, Counts{authors->Id(), 3, 3, 0}, Counts{ads->Id(), 2, 2, 0}}) {
        const auto s = stats->Item(Variant(c.id));
        EXPECT_EQ(s->OccurCount(), c.occur);
        EXPECT_EQ(s->ExtractCount(), c.extracted);
        EXPECT_EQ(s->TotalErrorCount(), c.errors);
    }

    // The recorder places the capitalised book row where it stands in the page.
    EXPECT_FALSE(recorder.IsRecording());
    // Positions count from 1, and the loop below only steps forward, so it depends on the recorder
    // standing at the first instruction.
    EXPECT_EQ(recorder.Position(), 1);
    qint32 bookRows = 0;
    bool checked = false;
    for (qint32 p = 1; p <= recorder.Count() && !checked; ++p) {
        while (recorder.Position() < p)
            recorder.StepNext();
        const auto action = recorder.CurrentInstruction();
        if (action->EntityName() != QStringLiteral("Books") || action->TokenType() != EntityInit)
            continue;
        // The first Books row raises the counter to 1 and is skipped; the second, written in
        // capitals, raises it to 2 and is examined. Finding it at all shows that the lower-case
        // init string matches regardless of case.
        if (++bookRows != 2)
            continue;
        // StartIndex counts from 1 while indexOf counts from 0, hence the added 1 here and in the
        // checks below.
        EXPECT_EQ(action->StartIndex(), source.indexOf(QStringLiteral("<TR CLASS=\"BOOK\">")) + 1);
        recorder.StepNext();
        EXPECT_EQ(recorder.CurrentInstruction()->TokenType(), FieldStartTag);
        EXPECT_EQ(recorder.CurrentInstruction()->StartIndex(),
                  source.indexOf(QStringLiteral("<td class=\"t\">Emma")) + 1);
        // Two steps lead from the title's start tag to its value, as one other instruction lies
        // between them.
        recorder.StepNext();
        recorder.StepNext();
        EXPECT_EQ(recorder.CurrentInstruction()->TokenType(), FieldValue);
        EXPECT_EQ(recorder.CurrentInstruction()->StartIndex(), source.indexOf(QStringLiteral("Emma")) + 1);
        checked = true;
    }
    // Without this check the test would pass even if the loop never met a second Books row.
    EXPECT_TRUE(checked);
}

}  // namespace
