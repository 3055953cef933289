// Saving, loading, copying and deleting design-time datapage trees, the
// collections' rules, the substitute document and the test-run store.
#include <gtest/gtest.h>

#include <QFile>
#include <QMap>

#include "platform/data/OwnServer.h"
#include "platform/data/StoreResolver.h"
#include "platform/data/ConnectionString.h"
#include "platform/data/Connection.h"
#include "shared/design/DesignErrors.h"
#include "shared/design/TestRunStore.h"
#include "shared/design/tests/DesignTestSupport.h"
#include "shared/metabase/MetaDoc.h"
#include "shared/model/Attrib.h"
#include "shared/model/Attributes.h"
#include "shared/model/DataPage.h"
#include "shared/model/Entities.h"
#include "shared/model/Entity.h"
#include "shared/rulesdb/Database.h"
#include "shared/text/XmlSerializer.h"

using namespace design_test;

namespace {

// Checks how a design-time page with its datasets and fields is saved, loaded, copied and deleted,
// and how test-run catalogs are made and dropped. makeTree builds a page in memory and returns a
// Tree, which keeps the original objects so that a test can compare them with what a second object
// loads under the same id. Some tests also read or change rows directly through the fixture's db.
// SaveAll has to run before anything is loaded by id, and it changes the originals too, because it
// rewrites table and column names.
struct Tree {
    std::shared_ptr<UI_DataPage> page;
    std::vector<std::shared_ptr<UI_Entity>> datasets;
    std::vector<std::shared_ptr<UI_Attrib>> fields;
};

// Two datasets of three tagged fields each, in memory as the plug-in makes them.
Tree makeTree()
{
    Tree tree;
    tree.page = UI_DataPage::create();
    tree.page->setTemplateFileName("D_x.htm");
    tree.page->setTemplatePath("/t/D_x.htm");
    tree.page->setTemplateURL("http://example.test/shop");
    for (int d = 0; d < 2; ++d) {
        auto dataset = UI_Entity::create();
        tree.page->Entities()->Add(dataset, QString(), true);
        dataset->setEntityName(QStringLiteral("Set %1").arg(d));
        // The hyphen here and the space in the column names below give the save something to
        // rename, so the round trip also covers the made names.
        dataset->setTableName(QStringLiteral("set-%1").arg(d));
        dataset->setInitString("<tr");
        // The six numbers of a dataset differ from one another (10, 3, 4, 7, 2, 9 for the first,
        // 11, 4, 5, 8, 3, 10 for the second). A value loaded into the wrong property or from the
        // other row therefore shows up in the comparison.
        dataset->setstartPos(10 + d);
        dataset->setOccurCount(3 + d);
        dataset->setSelStart(4 + d);
        dataset->setSelLength(7 + d);
        dataset->setSubSelStart(2 + d);
        dataset->setSubSelLength(9 + d);
        dataset->setAutoCalcColumnSize(d == 0);
        tree.datasets.push_back(dataset);
        for (int f = 0; f < 3; ++f) {
            auto field = UI_Attrib::create();
            // The position f + 1 lies past the end at the moment of each call (1 with no fields, 2
            // with one, 3 with two), so the field is appended and its position ends up equal to
            // its Step.
            dataset->Attributes()->Add(field, QString(), f + 1, false);
            field->setStep(qint16(f + 1));
            field->setColumnName(QStringLiteral("col %1").arg(f));
            field->setColumnType("RAW");
            field->setStartTag(QStringLiteral("<td%1>").arg(f));
            field->setEndTag("</td>");
            field->setDisplayName(QStringLiteral("Field %1").arg(f));
            field->setAttributeText(QStringLiteral("text %1").arg(f));
            field->setAttributestart(20 + f);
            field->setAttributeLength(3 + f);
            field->setSubSelAttribStart(5 + f);
            field->setSelectionStart(11 + f);
            field->setSelectionLength(1 + f);
            field->setStartTagMinLength(2 + f);
            field->setEndTagMinLength(1 + f);
            field->setEnableManualEdit(f == 1);
            tree.fields.push_back(field);
        }
    }
    return tree;
}

}  // namespace

class PersistenceTest : public DesignDbTest {};

TEST_F(PersistenceTest, SaveAllThenLoadGivesEveryPropertyBack)
{
    Tree tree = makeTree();
    tree.page->SaveAll();
    EXPECT_TRUE(tree.page->SkippedFields().isEmpty());
    EXPECT_FALSE(tree.page->IsAnythingDirty());

    auto loaded = UI_DataPage::create();
    loaded->Load(tree.page->DatapageId());
    EXPECT_EQ(loaded->TemplateFileName(), "D_x.htm");
    EXPECT_EQ(loaded->TemplatePath(), "/t/D_x.htm");
    EXPECT_EQ(loaded->TemplateURL(), "http://example.test/shop");
    // makeTree never sets this flag, so the true checked here is the default, which has to survive
    // the round trip.
    EXPECT_TRUE(loaded->CalcObjNames());
    ASSERT_EQ(loaded->Entities()->Count(), 2);
    for (const auto& original : tree.datasets) {
        const auto dataset = loaded->Entities()->Item(Variant(original->Id()));
        EXPECT_EQ(dataset->startPos(), original->startPos());
        EXPECT_EQ(dataset->OccurCount(), original->OccurCount());
        EXPECT_EQ(dataset->SelStart(), original->SelStart());
        EXPECT_EQ(dataset->SelLength(), original->SelLength());
        EXPECT_EQ(dataset->SubSelStart(), original->SubSelStart());
        EXPECT_EQ(dataset->SubSelLength(), original->SubSelLength());
        EXPECT_EQ(dataset->AutoCalcColumnSize(), original->AutoCalcColumnSize());
        EXPECT_EQ(dataset->InitString(), "<tr");
        // The original already carries the made name at this point, so this also requires MakeName
        // to leave a name of its own making unchanged.
        EXPECT_EQ(dataset->TableName(), Database().MakeName(original->TableName(), ""));
        EXPECT_EQ(dataset->TableName(), original->TableName());  // the save renamed it
        ASSERT_EQ(dataset->Attributes()->Count(), 3);
        for (qint32 i = 1; i <= 3; ++i) {
            // A number in the Variant is a position counted from 1, while the string used for the
            // dataset above is an id.
            const auto field = dataset->Attributes()->Item(Variant(i));
            // The original is looked up by id and not by position, so that a wrong order fails on
            // Step instead of comparing two unrelated fields.
            const auto it = std::find_if(tree.fields.begin(), tree.fields.end(),
                                         [&](const auto& f) { return f->Id() == field->Id(); });
            ASSERT_NE(it, tree.fields.end());
            const auto& o = *it;
            EXPECT_EQ(field->Step(), i);
            EXPECT_EQ(field->EntityId(), dataset->Id());
            EXPECT_EQ(field->StartTag(), o->StartTag());
            EXPECT_EQ(field->EndTag(), o->EndTag());
            EXPECT_EQ(field->ColumnName(), o->ColumnName());
            // Positions count from 1 and makeTree's names from 0, so the field at position 2 was
            // made as "col 1".
            EXPECT_EQ(field->ColumnName(), Database().MakeName(QStringLiteral("col %1").arg(i - 1), ""));
            EXPECT_EQ(field->DisplayName(), o->DisplayName());
            EXPECT_EQ(field->AttributeText(), o->AttributeText());
            EXPECT_EQ(field->Attributestart(), o->Attributestart());
            EXPECT_EQ(field->AttributeLength(), o->AttributeLength());
            EXPECT_EQ(field->SubSelAttribStart(), o->SubSelAttribStart());
            EXPECT_EQ(field->SelectionStart(), o->SelectionStart());
            EXPECT_EQ(field->SelectionLength(), o->SelectionLength());
            EXPECT_EQ(field->StartTagMinLength(), o->StartTagMinLength());
            EXPECT_EQ(field->EndTagMinLength(), o->EndTagMinLength());
            EXPECT_EQ(field->EnableManualEdit(), o->EnableManualEdit());
            // Load gives the properties their values without leaving the field marked as changed.
            EXPECT_FALSE(field->IsDirty());
            // The description column is the serializer's text of EnableManualEdit alone.
            const QString stored = db.scalar("SELECT description FROM ui_attributes WHERE attribute_id = ?",
                                             {Variant(field->Id())})
                                       .toString();
            EXPECT_EQ(stored, field->Serialize());
            EXPECT_TRUE(stored.contains("EnableManualEdit"));
            EXPECT_FALSE(stored.contains("DisplayName"));
        }
    }
}

TEST_F(PersistenceTest, SaveCascadeWritesParentsFirst)
{
    // The triggers have to exist before the tree is saved, or its first inserts would go
    // uncounted. They add one row here for a row inserted or updated, so the tally is the same
    // whichever of the two statements a save uses.
    db.exec("CREATE TABLE writes (tbl TEXT)");
    for (const char* table : {"datapages", "entities", "attributes"}) {
        for (const char* kind : {"INSERT", "UPDATE"}) {
            db.exec(QStringLiteral("CREATE TRIGGER count_%1_%2 AFTER %2 ON %1 BEGIN INSERT INTO writes VALUES "
                                   "('%1'); END")
                        .arg(QLatin1String(table), QLatin1String(kind)));
        }
    }
    Tree tree = makeTree();
    tree.page->SaveAll();
    const auto writes = [&](const char* table) {
        return db.scalar("SELECT COUNT(*) FROM writes WHERE tbl = ?", {Variant(QString::fromLatin1(table))})
            .toInt32();
    };
    // The counts fit a cascade in which saving an object writes its parents as well: the page is
    // written for 6 fields, 2 datasets and itself, which makes 9; the datasets for 6 fields and 2
    // saves of their own, which makes 8; the fields once each, which makes 6.
    EXPECT_EQ(writes("datapages"), 9);
    EXPECT_EQ(writes("entities"), 8);
    EXPECT_EQ(writes("attributes"), 6);
}

TEST_F(PersistenceTest, LoadsKeepDefaultsForNullsAndFailWithoutRows)
{
    Tree tree = makeTree();
    tree.page->SaveAll();
    const auto field = tree.fields[0];
    db.exec("UPDATE ui_attributes SET start_tag_min_length = NULL, display_name = NULL WHERE attribute_id = ?",
            {Variant(field->Id())});
    auto fresh = UI_Attrib::create();
    fresh->Load(field->Id());
    // This field was saved with a length of 2, so the 3 can't come from the row; it is what a new
    // field holds when the column is NULL.
    EXPECT_EQ(fresh->StartTagMinLength(), 3);
    EXPECT_EQ(fresh->DisplayName(), "");
    EXPECT_EQ(fresh->EndTagMinLength(), field->EndTagMinLength());

    db.exec("UPDATE ui_entities SET start = NULL WHERE entity_id = ?", {Variant(tree.datasets[0]->Id())});
    auto dataset = UI_Entity::create();
    // Set before the load to show that a NULL column leaves the property as it was instead of
    // resetting it to a default.
    dataset->setstartPos(42);
    dataset->Load(tree.datasets[0]->Id());
    EXPECT_EQ(dataset->startPos(), 42);
    EXPECT_FALSE(dataset->IsDirty());
    // Changing the table name alone does not mark a dataset as changed, whereas changing the
    // occurrence count does.
    dataset->setTableName("other");
    EXPECT_FALSE(dataset->IsDirty());
    dataset->setOccurCount(9);
    EXPECT_TRUE(dataset->IsDirty());

    // The page object keeps its id in memory after its row is gone, so the id can still be used to
    // ask for a datapage that doesn't exist.
    db.exec("DELETE FROM ui_datapages WHERE datapage_id = ?", {Variant(tree.page->DatapageId())});
    const Failure f = raisedFailure([&] { UI_DataPage::create()->Load(tree.page->DatapageId()); });
    EXPECT_EQ(f.number(), design::err::kUiDatapageNotFound);
    EXPECT_TRUE(f.description().contains("The specified UI Datapage Id does not exist."));
}

TEST_F(PersistenceTest, UnsavableFieldStaysDirtyAndIsListed)
{
    Tree tree = makeTree();
    // Index 4 is the second field of the second dataset (1 * 3 + 1). An empty end tag keeps this
    // one field from being stored; SaveAll raises nothing and goes on, so the other five rows are
    // written.
    tree.fields[4]->setEndTag("");
    tree.page->SaveAll();
    EXPECT_EQ(tree.page->SkippedFields(), QStringList({tree.fields[4]->Id()}));
    EXPECT_TRUE(tree.fields[4]->IsDirty());
    EXPECT_TRUE(tree.page->IsAnythingDirty());
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM ui_attributes").toInt32(), 5);

    // Once the tag is filled in, the same SaveAll call stores the field, because it had stayed
    // dirty.
    tree.fields[4]->setEndTag("</td>");
    tree.page->SaveAll();
    EXPECT_FALSE(tree.page->IsAnythingDirty());
    auto loaded = UI_DataPage::create();
    loaded->Load(tree.page->DatapageId());
    EXPECT_FALSE(loaded->IsAnythingDirty());
    // The change is made two levels below the page, which shows that IsAnythingDirty looks through
    // the datasets into their fields.
    loaded->Entities()->Item(Variant(qint32(2)))->Attributes()->Item(Variant(qint32(3)))->setIsOptional(true);
    EXPECT_TRUE(loaded->IsAnythingDirty());
}

// A field whose start tag the inference left empty is kept: stored with its
// column, loaded back untagged, and a field of the run-time dataset.
TEST_F(PersistenceTest, FieldWithoutStartTagIsStoredWithItsColumn)
{
    Tree tree = makeTree();
    // Unlike an empty end tag, an empty start tag does not stop a field from being saved.
    tree.fields[0]->setStartTag("");
    tree.page->SaveAll();
    EXPECT_TRUE(tree.page->SkippedFields().isEmpty());
    EXPECT_FALSE(tree.page->IsAnythingDirty());

    auto loaded = UI_DataPage::create();
    loaded->Load(tree.page->DatapageId());
    auto field = loaded->Entities()->Item(Variant(qint32(1)))->Attributes()->Item(Variant(qint32(1)));
    EXPECT_EQ(field->Id(), tree.fields[0]->Id());
    EXPECT_EQ(field->StartTag(), QString());
    EXPECT_EQ(field->EndTag(), QStringLiteral("</td>"));
    EXPECT_EQ(field->ColumnName(), tree.fields[0]->ColumnName());

    auto run = DataPage::create();
    run->Load(tree.page->DatapageId());
    // The flag is set by the one field whose id matches, so the test also fails if the run-time
    // model has dropped the field altogether.
    bool untagged = false;
    for (const auto& dataset : *run->RootEntities())
        for (const auto& f : *dataset->Attributes())
            untagged = untagged || (f->Id() == field->Id() && f->IsUntagged());
    EXPECT_TRUE(untagged);
}

TEST_F(PersistenceTest, CollectionRules)
{
    auto dataset = UI_Entity::create();
    auto fields = dataset->Attributes();
    auto first = UI_Attrib::create();
    fields->Add(first, QString(), 5);  // empty: appended
    auto a = UI_Attrib::create();
    // Position 0 puts a field in front and a position below the count puts it before the field now
    // there, while the count itself or more appends. The list goes from [first] to [a, first],
    // then [b, a, first], then [b, second, a, first]; position 4 of four then makes fourth the
    // fifth item, and 9 appends as well.
    fields->Add(a, QString(), 0);
    auto b = UI_Attrib::create();
    fields->Add(b, QString(), 1);
    EXPECT_EQ(fields->Item(Variant(qint32(1))), b);
    EXPECT_EQ(fields->Item(Variant(qint32(2))), a);
    EXPECT_EQ(a->EntityId(), dataset->Id());
    EXPECT_EQ(a->UIEntity(), dataset);
    auto second = UI_Attrib::create();
    fields->Add(second, QString(), 2);
    EXPECT_EQ(fields->Item(Variant(qint32(2))), second);
    auto fourth = UI_Attrib::create();
    fields->Add(fourth, QString(), 4);
    EXPECT_EQ(fields->Item(Variant(qint32(5))), fourth);
    auto last = UI_Attrib::create();
    fields->Add(last, QString(), 9);
    EXPECT_EQ(fields->Item(Variant(fields->Count())), last);

    a->setColumnName("PRICE");
    b->setColumnName("Price2");
    // Names are compared without regard to case, so "PRICE" and "Price2" use up the plain name and
    // the suffix 2. The suggestion keeps the spelling that was passed in.
    EXPECT_EQ(fields->TestColName("Price"), "Price3");
    EXPECT_EQ(fields->TestColName("Name"), "Name");
    EXPECT_EQ(UI_Attributes().TestColName("Price"), "Price");

    const qint32 count = fields->Count();
    fields->Remove(Variant(second->Id()));  // held without a key
    EXPECT_EQ(fields->Count(), count - 1);
    // An unknown key or a position past the end is ignored without a failure, so callers need not
    // check first.
    fields->Remove(Variant(QStringLiteral("no such key")));
    fields->Remove(Variant(qint32(99)));
    EXPECT_EQ(fields->Count(), count - 1);

    auto page = UI_DataPage::create();
    auto sets = page->Entities();
    auto s1 = UI_Entity::create();
    auto s2 = UI_Entity::create();
    sets->Add(s1, QString(), true);
    s1->setEntityName("New Dataset");
    s1->setTableName("Orders");
    sets->Add(s2, QString(), true);
    s2->setEntityName("new dataset (2)");
    EXPECT_EQ(sets->Item(Variant(s2->Id())), s2);
    // The "(2)" in lower case still counts as taken, which makes 3 the next free number.
    EXPECT_EQ(sets->GetNextDefaultName(), "New Dataset (3)");
    EXPECT_EQ(sets->TestTblName("ORDERS"), "ORDERS2");
    EXPECT_EQ(page->RootEntities()->Count(), 0);  // unsaved: only in Entities
    // Each call builds a new collection, so a caller can't compare these by pointer or expect a
    // collection it holds to be the one returned later.
    EXPECT_NE(page->RootEntities(), page->RootEntities());
    EXPECT_NE(s1->ChildrenOnPage(), s1->ChildrenOnPage());
    EXPECT_EQ(s1->ChildrenOnPage()->Count(), 0);

    // A new page takes its default name from the stored datapages, so these two have to be saved
    // before the third is created.
    for (const char* name : {"New Datapage", "New Datapage (2)"}) {
        auto stored = UI_DataPage::create();
        stored->setDisplayName(QString::fromLatin1(name));
        stored->Save();
    }
    EXPECT_EQ(UI_DataPage::create()->DisplayName(), "New Datapage (3)");
}

TEST_F(PersistenceTest, CopyRenewsIdsAndRemapsParents)
{
    Tree tree = makeTree();
    // The child points at its parent by the id the parent has now. Copy gives the parent another
    // id and must carry the child's reference over to it.
    tree.datasets[1]->setParentEntityID(tree.datasets[0]->Id());
    tree.page->SaveAll();
    const QString oldPage = tree.page->DatapageId();
    const QString oldChild = tree.datasets[1]->Id();
    QStringList oldFieldIds;
    for (const auto& f : tree.fields)
        oldFieldIds.append(f->Id());

    auto copy = UI_DataPage::create();
    // The copy is made from a second object, so the ids in tree stay the old ones and can be
    // compared against.
    copy->Load(oldPage);
    // A parent on another datapage stays as it is.
    copy->Entities()->Item(Variant(tree.datasets[0]->Id()))->setParentEntityID("elsewhere");
    copy->Copy();
    EXPECT_NE(copy->DatapageId(), oldPage);
    EXPECT_EQ(copy->TemplateFileName(), "D_x.htm");
    std::shared_ptr<UI_Entity> parent;
    std::shared_ptr<UI_Entity> child;
    for (const auto& dataset : *copy->Entities()) {
        // Looking the dataset up by its new id shows that the collection was re-keyed along with
        // the object; the same is checked for the fields below.
        EXPECT_EQ(copy->Entities()->Item(Variant(dataset->Id())), dataset);
        EXPECT_EQ(dataset->DatapageId(), copy->DatapageId());
        (dataset->EntityName() == "Set 0" ? parent : child) = dataset;
        for (const auto& field : *dataset->Attributes()) {
            EXPECT_FALSE(oldFieldIds.contains(field->Id()));
            EXPECT_EQ(field->EntityId(), dataset->Id());
            EXPECT_EQ(dataset->Attributes()->Item(Variant(field->Id())), field);
        }
    }
    // Stops here if either dataset was not found by name, as the lines below dereference both.
    ASSERT_TRUE(parent && child);
    EXPECT_NE(child->Id(), oldChild);
    EXPECT_EQ(child->ParentEntityID(), parent->Id());
    EXPECT_EQ(parent->ParentEntityID(), "elsewhere");

    copy->SaveAll();
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM datapages").toInt32(), 2);
    // The old page still has its two datasets and the fields have doubled from 6 to 12, so saving
    // the copy added rows and took none over from the original.
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM entities WHERE datapage_id = ?", {Variant(oldPage)}).toInt32(), 2);
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM attributes").toInt32(), 12);
    // The child has its parent on this page and so is no root. The other dataset counts as one
    // because "elsewhere" is not on the page.
    EXPECT_EQ(copy->RootEntities()->Count(), 1);
}

TEST_F(PersistenceTest, DeleteRefusedWhileAPackageUsesTheDatapage)
{
    Tree tree = makeTree();
    tree.page->SaveAll();
    db.exec("INSERT INTO jobs (job_id, job_name) VALUES ('j1', 'Nightly')");
    // The task row ties the datapage to the job. That link is what makes Delete refuse, and the
    // message names the job.
    db.exec("INSERT INTO tasks (task_id, job_id, task_name, datapage_id) VALUES ('t1', 'j1', 'T', ?)",
            {Variant(tree.page->DatapageId())});
    const Failure f = raisedFailure([&] { tree.page->Delete(); });
    EXPECT_EQ(f.number(), qint32(0xB68E1CDBu));
    EXPECT_TRUE(f.description().contains("Nightly"));
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM datapages").toInt32(), 1);
}

TEST_F(PersistenceTest, CreateFakeDocFillsDocumentAndMetadata)
{
    auto page = UI_DataPage::create();
    page->setTemplatePath("/t/D_1.htm");
    page->setTemplateURL("http://example.test/p");
    // The clock is read on both sides of the call, so the four times only have to lie in between
    // and no exact value is needed.
    const Date before = Date::now();
    const auto doc = page->CreateFakeDoc();
    const Date after = Date::now();
    auto* fake = dynamic_cast<FakeDoc*>(doc.get());
    ASSERT_NE(fake, nullptr);
    EXPECT_EQ(fake->fields().localPath, "/t/D_1.htm");
    EXPECT_EQ(doc->SourceUri(), "http://example.test/p");
    EXPECT_FALSE(doc->DocId().isEmpty());
    const auto metadata = doc->Metadata();
    EXPECT_EQ(metadata->LocalPath(), "/t/D_1.htm");
    EXPECT_EQ(metadata->SourceUri(), "http://example.test/p");
    EXPECT_EQ(metadata->DatapageId(), page->DatapageId());
    EXPECT_EQ(metadata->DatapageName(), page->DisplayName());
    EXPECT_EQ(metadata->DocId(), doc->DocId());
    for (const Date& when : {fake->fields().downloadComplete, metadata->DownloadComplete(),
                             metadata->ExtractionStart(), metadata->ExtractionComplete()}) {
        EXPECT_LE(before, when);
        EXPECT_LE(when, after);
    }
    // The factory is static and shared by all pages, so it is cleared only after the document has
    // been checked.
    UI_DataPage::setSubstituteDocFactory(nullptr);
    EXPECT_EQ(failureNumber([&] { page->CreateFakeDoc(); }), 91);
}

TEST_F(PersistenceTest, TestRunStoresAreSeparateAndDropOnlyTheirOwnCatalog)
{
    auto one = TestRunStore::create();
    auto two = TestRunStore::create();
    EXPECT_NE(one->catalog(), two->catalog());
    // The braces hold copies of both pointers just for the loop. They are gone afterwards, which
    // lets two.reset() further down release the last holder.
    for (const auto& store : {one, two}) {
        EXPECT_TRUE(store->catalog().startsWith("TestRun_"));
        EXPECT_EQ(store->catalog().size(), 8 + 32);
        // Lowers the whole name and puts the capitals of "TestRun_" back, so it matches only if
        // the 32 characters after it have no capitals.
        EXPECT_EQ(store->catalog(), store->catalog().toLower().replace("testrun_", "TestRun_"));
        bool numeric = false;
        store->prefix().toLongLong(&numeric);
        EXPECT_TRUE(numeric);
        EXPECT_FALSE(store->prefix().startsWith('-'));
        EXPECT_TRUE(db::OwnServer::exists(store->catalog()));
        const db::StoreInfo info = db::StoreResolver::resolve(store->cnStr());
        EXPECT_EQ(info.kind, db::StoreKind::OwnServer);
        EXPECT_EQ(info.catalog, store->catalog());
    }

    auto page = UI_DataPage::create();
    page->setDBName("ShopOutput");
    db::OwnServer::create("Master");
    db::OwnServer::create("ShopOutput");
    // This name has the right form but belongs to no store made here. It must be refused like the
    // others, so a matching name alone does not allow a drop.
    const QString foreignRun = QStringLiteral("TestRun_") + QString(32, '0');
    db::OwnServer::create(foreignRun);
    for (const QString& name : {QStringLiteral("Master"), QStringLiteral("TallowindDB"), QStringLiteral("ShopOutput"),
                                foreignRun}) {
        const Failure f = raisedFailure([&] { page->DropDB(one->cnStr(), name); });
        EXPECT_EQ(f.number(), design::err::kNotATestRunCatalog) << name.toStdString();
        EXPECT_TRUE(f.description().contains("The database " + name +
                                             " was not created by a test run and is not dropped."));
        EXPECT_TRUE(db::OwnServer::exists(name));
    }
    // The path is taken while the catalog still exists, so the file can be looked for after the
    // drop.
    const QString path = db::OwnServer::catalogPath(one->catalog());
    page->DropDB(one->cnStr(), one->catalog());
    EXPECT_FALSE(one->isLive());
    EXPECT_FALSE(QFile::exists(path));
    // A number of 0 means that nothing was raised. A catalog that is already gone is accepted,
    // even under a name that no test run would use.
    EXPECT_EQ(failureNumber([&] { page->DropDB(one->cnStr(), one->catalog()); }), 0);
    EXPECT_EQ(failureNumber([&] { page->DropDB(one->cnStr(), "NoSuchCatalog"); }), 0);

    // The last holder released drops a live store; dropAllLeft the rest.
    const QString twoPath = db::OwnServer::catalogPath(two->catalog());
    two.reset();
    EXPECT_FALSE(QFile::exists(twoPath));
    auto three = TestRunStore::create();
    // Drops the store although three still holds it, so a holder has to ask isLive before relying
    // on its catalog.
    TestRunStore::dropAllLeft();
    EXPECT_FALSE(three->isLive());
    EXPECT_FALSE(db::OwnServer::exists(three->catalog()));
}

TEST_F(PersistenceTest, TestRunTablesLiveInTheStoresCatalogUntilDropped)
{
    Tree tree = makeTree();
    tree.page->SaveAll();
    auto store = TestRunStore::create();
    const QString created = tree.page->CreateDB(true, store->cnStr(), store->catalog(), store->prefix());
    // The same string key for key.
    const auto keys = [](const QString& text) {
        // Names are lowered and the map sorts them, so neither the case nor the order of the
        // entries affects the comparison.
        QMap<QString, QString> out;
        for (const auto& e : db::ConnectionString::parse(text).entries())
            out.insert(e.name.toLower(), e.value);
        return out;
    };
    EXPECT_EQ(keys(created), keys(store->cnStr()));
    // Readable from a second connection until the store is dropped.
    const QString table = QStringLiteral("##") + store->prefix() +
                          tree.page->Entities()->Item(Variant(qint32(1)))->TableName();
    {
        // The inner block ends this connection's life before the store is dropped, so it can't
        // hold the catalog's files open.
        db::Connection second(store->cnStr());
        EXPECT_NO_THROW(second.execute(QStringLiteral("SELECT COUNT(*) FROM \"") + table + QStringLiteral("\"")));
    }
    const QString path = db::OwnServer::catalogPath(store->catalog());
    EXPECT_TRUE(QFile::exists(path));
    store->drop();
    // The database keeps its write-ahead log and shared-memory index in files beside the catalog,
    // and a drop has to take these along.
    for (const QString& file : {path, path + "-wal", path + "-shm"})
        EXPECT_FALSE(QFile::exists(file)) << file.toStdString();
    store->drop();  // later calls do nothing
    EXPECT_FALSE(store->isLive());
}
