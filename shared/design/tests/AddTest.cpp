// Adding datapages, datasets and fields from the user's marks, template
// files, and what a failed add leaves behind (nothing).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/html/HtmlDocument.h"
#include "platform/html/TextRange.h"
#include "shared/design/CHTMLPlugin.h"
#include "shared/design/DesignErrors.h"
#include "shared/design/DocHandle.h"
#include "shared/design/EventTunnel.h"
#include "shared/design/tests/DesignTestSupport.h"
#include "shared/design/tests/PluginPageTest.h"
#include "shared/model/DataPage.h"
#include "shared/model/Entities.h"
#include "shared/rulesdb/Database.h"
#include "tests/support/FakeBrowser.h"
#include "tests/support/FakePane.h"
#include "tests/support/FakeTree.h"

using namespace design_test;

namespace {

// The three rows are alike except for their values, and a tr start tag occurs just three times,
// which gives a row count of 3 a short initialization string. Only the first cell of a row has a
// class, so the markup before a name differs from that before a price.
const QByteArray kList =
    "<html><head><title>List</title></head><body><p>Intro words.</p><table>"
    "<tr><td class=\"n\">Apple</td><td>1.20</td></tr>"
    "<tr><td class=\"n\">Pear</td><td>0.90</td></tr>"
    "<tr><td class=\"n\">Fig</td><td>3.00</td></tr>"
    "</table><p>A closing paragraph that is long enough to be marked as one field of more than fifty "
    "characters.</p><p>end</p></body></html>";

// The paragraphs differ in their first letter only, so a search for the text "common tail" alone
// finds the first one. From the second occurrence on, the text becomes unique only after both
// closing tags and the next opening one, at the e of end: 11 + 4 + 3 + 1 = 19 characters in this
// markup.
const QByteArray kTwins =
    "<html><body><p>Xabcdefghij common tail</p><p>Yabcdefghij common tail</p><p>end</p></body></html>";

// Builds the expected file bytes: the two leading bytes, then each 16-bit unit with its low byte
// first, so the letter n (0x006E) becomes 6E 00. A character outside the 16-bit range takes two
// such units.
QByteArray utf16(const QString& text)
{
    QByteArray bytes("\xFF\xFE", 2);
    for (QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

// A file that cannot be opened reads as empty, so a missing file shows up as a failed comparison
// with the expected bytes.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

}  // namespace

class AddTest : public PluginPageTest {
protected:
    AddTest() : PluginPageTest(QStringLiteral("http://example.test/a")) {}

    void SetUp() override
    {
        PluginPageTest::SetUp();
        // Every test starts on this page; those that need another one call show again.
        show(kList);
    }

    // Selects a row in the browser and puts the pane's caret at its start.
    std::shared_ptr<UI_Entity> addRowDataset(qint32 rows)
    {
        // The browser selection comes first because it fills the pane, in which the row start is
        // then looked up. rows is the number of occurrences the initialization string has to
        // match.
        browser->userSelects(between("Apple", "1.20"));
        pane->userSelects(qint32(pane->Text().indexOf("<tr>")), 0);
        return plugin->AddEntity(rows);
    }

    // Works on what the pane shows at the moment, so a dataset has to be active and its part of
    // the page selected beforehand. A value that occurs more than once is taken at its first
    // place.
    std::shared_ptr<UI_Attrib> addField(const QString& value)
    {
        pane->userSelects(qint32(pane->Text().indexOf(value)), qint32(value.size()));
        return plugin->AddAttribute();
    }
};

TEST_F(AddTest, AddDataPageWritesTheTemplateOfTheSourceText)
{
    auto relay = EventTunnel::create();
    std::vector<UI_DataPage*> notified;
    QObject::connect(relay.get(), &EventTunnel::OnActiveDpageChange,
                     [&](std::shared_ptr<UI_DataPage>& page) { notified.push_back(page.get()); });
    plugin->setEventSvc(relay);
    auto page = plugin->AddDataPage();
    // Comparing the whole vector also proves that the change was announced exactly once.
    EXPECT_EQ(notified, std::vector<UI_DataPage*>{page.get()});
    EXPECT_EQ(plugin->ActiveDPage(), page);
    EXPECT_EQ(page->DisplayName(), "New Datapage");
    EXPECT_EQ(page->TemplateURL(), "http://example.test/a");
    EXPECT_TRUE(page->CalcObjNames());
    EXPECT_EQ(page->TemplateFileName(), "D_" + page->DatapageId() + ".htm");
    EXPECT_EQ(page->TemplatePath(), QDir(templates.path()).filePath(page->TemplateFileName()));
    // Compares raw bytes, so the encoding and the leading two bytes are checked along with the
    // text.
    EXPECT_EQ(readAll(page->TemplatePath()), utf16(plugin->SourceText()));

    // A blank after the folder and no final separator still join; a
    // read-only file in the way is replaced; a symlink is replaced, its
    // target untouched.
    Settings().PutOption("TemplatePath", Variant(templates.path() + "  "), Settings::DataType::Str);
    const QString readOnly = QDir(templates.path()).filePath("ro.htm");
    {
        QFile f(readOnly);
        f.open(QIODevice::WriteOnly);
        f.write("old");
    }
    // Without write permission for the owner, simply opening the old file for writing would
    // normally fail; the write has to put a new file in its place.
    QFile::setPermissions(readOnly, QFileDevice::ReadOwner);
    EXPECT_EQ(plugin->WriteTemplate("ro.htm", "new"), readOnly);
    EXPECT_EQ(readAll(readOnly), utf16("new"));
    const QString target = QDir(templates.path()).filePath("target.txt");
    {
        QFile f(target);
        f.open(QIODevice::WriteOnly);
        f.write("keep");
    }
    QFile::link(target, QDir(templates.path()).filePath("link.htm"));
    plugin->WriteTemplate("link.htm", "x");
    EXPECT_EQ(readAll(target), "keep");
    // Together with the unchanged target this shows that the link itself gave way to a plain file
    // and was not followed.
    EXPECT_FALSE(QFileInfo(QDir(templates.path()).filePath("link.htm")).isSymLink());

    for (const QString& name : {QStringLiteral("../x.htm"), QStringLiteral("a/b.htm"), QStringLiteral("a\\b.htm")}) {
        EXPECT_EQ(failureNumber([&] { plugin->WriteTemplate(name, "x"); }), 5) << name.toStdString();
    }
    // A refused name must not leave a file behind in the parent folder either.
    EXPECT_FALSE(QFile::exists(QDir(templates.path()).filePath("../x.htm")));

    // A missing folder fails; the datapage stays active without its path.
    Settings().PutOption("TemplatePath", Variant(templates.path() + "/missing"), Settings::DataType::Str);
    EXPECT_NE(failureNumber([&] { plugin->AddDataPage(); }), 0);
    // The new datapage became active before its template failed to be written, so the earlier one
    // is not restored.
    EXPECT_NE(plugin->ActiveDPage(), page);
    EXPECT_EQ(plugin->ActiveDPage()->TemplatePath(), "");
}

TEST_F(AddTest, FieldsTakeTheirNamesAndTagsFromThePane)
{
    plugin->AddDataPage();
    auto dataset = addRowDataset(3);
    EXPECT_EQ(dataset->InitString(), "<tr");
    EXPECT_EQ(dataset->EntityName(), "New Dataset");
    EXPECT_EQ(dataset->TableName(), Database().MakeName("New Dataset", ""));
    auto name = addField("Apple");
    auto price = addField("1.20");
    // The markup just before Apple ends with the class attribute, that before the price is a plain
    // td tag, so the two fields get different start tags.
    EXPECT_EQ(name->StartTag(), "n\">");
    EXPECT_EQ(price->StartTag(), "<td>");
    EXPECT_EQ(QList<qint16>({name->Step(), price->Step()}), QList<qint16>({1, 2}));
    EXPECT_EQ(name->ColumnName(), Database().MakeName("Apple", ""));
    EXPECT_GT(name->ColumnSize(), 0);
    EXPECT_EQ(plugin->ActiveAttrib(), price);

    // A long sample: the first 50 characters name it, the text is kept whole.
    auto other = UI_Entity::create();
    // Added directly and not through AddEntity, so this dataset needs no row count and no
    // initialization string before it takes a field.
    plugin->ActiveDPage()->Entities()->Add(other, QString(), true);
    plugin->setActiveEnt(other);
    browser->userSelects(between("A closing", "characters."));
    // The paragraph has 96 characters, so a sample of 80 stays inside it and is still longer than
    // the 50 that go into the name.
    const QString sample = pane->Text().mid(pane->Text().indexOf("A closing"), 80);
    auto longField = addField(sample);
    EXPECT_EQ(longField->DisplayName(), sample.left(50));
    EXPECT_EQ(longField->AttributeText(), sample);
}

// A drag across the block lines of one cell: the pane shows the caret (a
// dataset's row start), and a field takes the span dragged over, named with
// a blank where the lines meet.
TEST_F(AddTest, AFieldTakesTheSpanDraggedAcrossBlockLines)
{
    struct Case {
        const char* lines;
        QString name;
    };
    const Case cases[] = {
        {"<div class=\"line\">Sun, Mon, Tue;</div><div class=\"line\">So, Mo, Di</div>", "Sun, Mon, Tue; So, Mo, Di"},
        {"<p>Sun, Mon, Tue;</p>\n<p>So, Mo, Di</p>", "Sun, Mon, Tue; So, Mo, Di"},
        {"<ul><li><b>Sun</b>, Mon, Tue;<li>So, Mo, Di</ul>", "Sun, Mon, Tue; So, Mo, Di"},
    };
    for (const Case& c : cases) {
        show(QByteArray("<html><body><table><tr><td>Days</td><td>") + c.lines +
             "</td></tr><tr><td>End</td><td>x</td></tr></table></body></html>");
        // Each case gets its own datapage and dataset, so a field from the case before cannot
        // overlap the new one.
        plugin->AddDataPage();
        auto dataset = UI_Entity::create();
        plugin->ActiveDPage()->Entities()->Add(dataset, QString(), true);
        plugin->setActiveEnt(dataset);
        browser->userSelects(between("Sun", "Di"));
        EXPECT_EQ(pane->SelLength(), 0) << c.lines;
        // Stops the test on failure, because the span read from the pane below would otherwise be
        // empty and the later checks would mean nothing.
        ASSERT_TRUE(plugin->SelectDraggedSpan()) << c.lines;
        EXPECT_TRUE(pane->SelText().startsWith("Sun")) << pane->SelText().toStdString();
        EXPECT_TRUE(pane->SelText().endsWith("So, Mo, Di")) << pane->SelText().toStdString();
        const QString span = pane->SelText();
        auto field = plugin->AddAttribute();
        EXPECT_EQ(field->DisplayName(), c.name) << c.lines;
        EXPECT_EQ(field->AttributeText(), span);
        EXPECT_FALSE(field->StartTag().isEmpty());
        EXPECT_FALSE(field->EndTag().isEmpty());
        // The engine cuts the span out of the page.
        QString page = plugin->SourceText();
        // Checks that the start and end tags chosen for the field really enclose the span when
        // they are applied to the full source.
        EXPECT_EQ(field->Extract(page), span) << c.lines;

        // Only that caret is turned into the span: not a caret the user
        // moved, nor a pane filled from a selection within one line.
        browser->userSelects(between("Sun", "Di"));
        // One character further on is enough: the caret no longer stands where the drag left it.
        pane->userSelects(pane->SelStart() + 1, 0);
        EXPECT_FALSE(plugin->SelectDraggedSpan());
        browser->userSelects(between("Mon", "Tue"));
        // Here the caret stays at the start of the selection, so only the kind of selection,
        // within one line, can make the call refuse.
        pane->userSelects(pane->SelStart(), 0);
        EXPECT_FALSE(plugin->SelectDraggedSpan());
        EXPECT_EQ(pane->SelLength(), 0);
    }
}

TEST_F(AddTest, AddEntityKeepsTheUsersWordsAndTakesTheResizedStart)
{
    show(kTwins);
    plugin->AddDataPage();
    const html::TextRange userRange = between("common tail", "common tail", true);
    browser->userSelects(userRange);
    pane->userSelects(0, 0);
    // Read before AddEntity, which may resize the selection; read afterwards, the values could no
    // longer show what the user had marked.
    qint32 start = 0, length = 0;
    plugin->GetBrowserSelection(start, length);
    auto dataset = plugin->AddEntity(1);
    EXPECT_EQ(dataset->SelStart(), start);
    EXPECT_EQ(dataset->SelLength(), length);
    // indexOf counts from 0 and startPos from 1, hence the + 1. lastIndexOf picks the second
    // paragraph, so a start taken from the first match in the source would fail here.
    EXPECT_EQ(dataset->startPos(), plugin->SourceText().lastIndexOf("common tail") + 1);
    EXPECT_EQ(dataset->SubSelStart(), pane->SelStart());
    EXPECT_EQ(dataset->SubSelLength(), pane->SelLength());
    EXPECT_EQ(pane->SelText(), "common tail</p>");
}

TEST_F(AddTest, FailedAddsLeaveNothingBehind)
{
    plugin->AddDataPage();
    auto dataset = addRowDataset(3);
    auto apple = addField("Apple");
    // Holds the collection itself, not a copy. Reordering the fields installs a new collection, so
    // the pointer comparison below also fails if a rolled-back add leaves the replacement in
    // place.
    const auto fieldsBefore = dataset->Attributes();
    const bool dirtyBefore = dataset->IsDirty();

    // Inside an existing field: the overlap, and the dataset as it was.
    const Failure overlap = raisedFailure([&] { addField("ppl"); });
    EXPECT_EQ(overlap.number(), design::err::kFieldOverlap);
    EXPECT_EQ(dataset->Attributes(), fieldsBefore);
    ASSERT_EQ(dataset->Attributes()->Count(), 1);
    EXPECT_EQ(dataset->Attributes()->Item(Variant(qint32(1))), apple);
    EXPECT_EQ(apple->Step(), 1);
    // Replacing the field collection marks a dataset dirty, so the flag has to be put back along
    // with the fields.
    EXPECT_EQ(dataset->IsDirty(), dirtyBefore);
    EXPECT_EQ(plugin->ActiveAttrib(), apple);

    // No initialization string for that many rows: the previous dataset is active again.
    const qint32 count = plugin->ActiveDPage()->Entities()->Count();
    const qint32 runtimeCount = plugin->ActiveDPage()->DataPage()->Entities()->Count();
    // The page has well under 1000 characters, so the average room per occurrence is below 1 and
    // CalcInitStr gives up at its first length, 2.
    EXPECT_EQ(failureNumber([&] { addRowDataset(1000); }), design::err::kNoInitString);
    EXPECT_EQ(plugin->ActiveEnt(), dataset);
    EXPECT_EQ(plugin->ActiveDPage()->Entities()->Count(), count);
    // A new dataset is entered in the design-time and the run-time collection, so both have to be
    // back at their earlier size.
    EXPECT_EQ(plugin->ActiveDPage()->DataPage()->Entities()->Count(), runtimeCount);
}

TEST_F(AddTest, IsReadyChecksInOrder)
{
    // A marker that no page contains: if it is still there, the source was not read again.
    plugin->setSourceText("stale");
    // Stops at the missing datapage: the source is not read again.
    EXPECT_FALSE(plugin->IsReady(true, false, false, true, true));
    EXPECT_EQ(plugin->SourceText(), "stale");
    EXPECT_TRUE(plugin->IsReady(false, false, false, true, true, false, false, true, true));
    EXPECT_NE(plugin->SourceText(), "stale");
    // The same flags are passed again after setTreeCtrl, so the tree control alone turns the
    // answer from false to true.
    EXPECT_FALSE(plugin->IsReady(false, false, false, false, false, true));
    FakeTree tree;
    plugin->setTreeCtrl(&tree);
    EXPECT_TRUE(plugin->IsReady(false, false, false, false, false, true));
    // Still false with the tree control set, so the last flag asks for something else that this
    // test has not provided.
    EXPECT_FALSE(plugin->IsReady(false, false, false, false, false, false, true));
}
