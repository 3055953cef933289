/*
 * These tests cover how a datapage's output tables are made and checked before a run. The fixture
 * stores a datapage and a dataset, and each test works on a copy loaded from the rules database,
 * calling CreateDB, CreateTable or Validate on it. The result is judged by opening the output
 * store on a connection of its own and asking for a table's columns, which throws when the table
 * is not there. The connection strings name one catalog and the datapage another, so a test can
 * tell which of the two was used.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "platform/data/Connection.h"
#include "platform/data/StoreResolver.h"
#include "shared/model/Attrib.h"
#include "shared/model/Attributes.h"
#include "shared/model/DataPage.h"
#include "shared/model/Entities.h"
#include "shared/model/Entity.h"
#include "shared/model/ModelErrors.h"
#include "shared/model/tests/ModelTestSupport.h"

using namespace model_test;

namespace {

// Only the catalog varies between calls; the server part is fixed, so strings for different
// catalogs reach the same server.
QString ownServer(const QString& catalog)
{
    return QStringLiteral("Provider=SQLOLEDB;Initial Catalog=") + catalog +
           QStringLiteral(";Data Source=HOST\\TallowindStd");
}

// A stored datapage "Shop" (DBName OutDb) with one root dataset "Books"
// (one field, own-server output) and, on request, a child dataset.
class OutputSetup : public ModelDbTest {
protected:
    void SetUp() override
    {
        page = DataPage::create();
        page->setDisplayName(QStringLiteral("Shop"));
        page->setDBName(QStringLiteral("OutDb"));
        page->Save();
        books = savedEntity(page, QStringLiteral("Books"));
        // The dataset says Somewhere while the datapage says OutDb. The two differ on purpose: a
        // table found in OutDb shows that the datapage's name won.
        books->setDBConnStr(ownServer(QStringLiteral("Somewhere")));
        books->Save();
        savedField(books, QStringLiteral("title"), 1);
    }
    // Saves the child as a root dataset first and makes it a child with a second Save. It is given
    // no connection string, which the override test relies on. Call it before loadedPage(), so
    // that the loaded copy can find it.
    std::shared_ptr<Entity> addChild()
    {
        auto child = savedEntity(page, QStringLiteral("Pages"));
        child->setParentEntityID(books->Id());
        child->Save();
        savedField(child, QStringLiteral("n"), 1);
        return child;
    }
    // Each call gives a separate copy, so what a test changes on it in memory leaves page and
    // books as they were stored.
    std::shared_ptr<DataPage> loadedPage()
    {
        auto loaded = DataPage::create();
        loaded->Load(page->Id());
        return loaded;
    }

    std::shared_ptr<DataPage> page;
    std::shared_ptr<Entity> books;
};

TEST_F(OutputSetup, CreateDBWithoutOverrideReturnsEmptyAndUsesOwnStrings)
{
    auto loaded = loadedPage();
    EXPECT_EQ(loaded->CreateDB(false), QString());
    // Without an override the returned string is empty, so the connection is built here, with
    // OutDb in place of the dataset's Somewhere.
    db::Connection out(ownServer(QStringLiteral("OutDb")));
    EXPECT_NO_THROW(out.columns(QStringLiteral("Books")));
}

TEST_F(OutputSetup, CreateDBWithOverrideNamesThatDatabase)
{
    addChild();
    // This dataset is added to the loaded collection but never saved; CreateDB must pass over it,
    // as the last check shows.
    auto unsaved = Entity::create();
    auto loaded = loadedPage();
    unsaved->setTableName(QStringLiteral("Unsaved"));
    loaded->RootEntities()->Add(unsaved);
    const QString result =
        loaded->CreateDB(true, ownServer(QStringLiteral("TestRun_ab")), QString(), QStringLiteral("7391"));
    // The override string asks for TestRun_ab, but with the third argument empty the catalog in
    // the result is the datapage's OutDb.
    EXPECT_EQ(db::StoreResolver::resolve(result).catalog, QStringLiteral("OutDb"));
    const auto root = loaded->RootEntities()->Item(Variant(books->Id()));
    // The override applies to this call's tables only: the root keeps its own string. The child,
    // stored without one, ends up with the root's.
    EXPECT_EQ(root->DBConnStr(), ownServer(QStringLiteral("Somewhere")));
    const auto child = root->AllChildren()->Item(Variant(qint32(1)));
    EXPECT_EQ(child->DBConnStr(), root->DBConnStr());
    db::Connection out(result);
    // Temporary tables with prefix 7391 turn "Books" into "##" + "7391" + "Books".
    EXPECT_NO_THROW(out.columns(QStringLiteral("##7391Books")));
    EXPECT_NO_THROW(out.columns(QStringLiteral("##7391Pages")));
    EXPECT_ANY_THROW(out.columns(QStringLiteral("##7391Unsaved")));
}

TEST_F(OutputSetup, DirectCreateTableSetsConnectionStringToDatapageDatabase)
{
    auto loaded = loadedPage();
    auto root = loaded->RootEntities()->Item(Variant(qint32(1)));
    root->CreateTable(false);
    // Unlike CreateDB with an override, a direct CreateTable rewrites the dataset's own string:
    // its catalog goes from Somewhere to OutDb.
    EXPECT_EQ(db::StoreResolver::resolve(root->DBConnStr()).catalog, QStringLiteral("OutDb"));
}

TEST_F(OutputSetup, CreationFailureCarriesDatasetPrefix)
{
    // SQLite creates a missing file but not missing folders, so making the table is bound to fail.
    books->setDBConnStr(QStringLiteral("Provider=SQLite;Data Source=") + db.dataRoot() +
                        QStringLiteral("/missing/folder/out.sqlite"));
    books->Save();
    auto root = loadedPage()->RootEntities()->Item(Variant(qint32(1)));
    const Failure f = raisedFailure([&] { root->CreateTable(false); });
    // The message names the datapage and the dataset, then puts the cause on a new indented line.
    // The two spaces before the line break are part of the expected text.
    EXPECT_TRUE(f.description().startsWith(QStringLiteral("Error creating table for Shop.Books:  \r\n\t")))
        << f.description().toStdString();
}

TEST_F(OutputSetup, RulesCatalogIsRefusedAsOverride)
{
    auto loaded = loadedPage();
    // The third argument names the catalog to use. It is refused although the connection string
    // itself names X.
    const Failure f =
        raisedFailure([&] { loaded->CreateDB(false, ownServer(QStringLiteral("X")), QStringLiteral("TALLOWINDDB")); });
    EXPECT_EQ(f.number(), model::err::kRulesCatalogRefused);
}

// One way to break a valid datapage. spoil changes the loaded copy in memory just before Validate;
// number and text say which check must answer. Some checks share a number, such as NoTable and
// CreationFails, and only the text tells those apart.
struct ValidateCase {
    const char* name;
    std::function<void(DataPage&, Entity&)> spoil;
    qint32 number;
    const char* text;  // the start of the description ("" to skip)
};

// Lets GoogleTest print a case by its name instead of its raw bytes.
void PrintTo(const ValidateCase& c, std::ostream* os) { *os << c.name; }

// Takes its setup from OutputSetup, so each case starts from a newly stored, valid datapage.
class ValidateCases : public OutputSetup, public ::testing::WithParamInterface<ValidateCase> {};

TEST_P(ValidateCases, FirstFailedCheckIsRaised)
{
    const ValidateCase& c = GetParam();
    auto loaded = loadedPage();
    auto root = loaded->RootEntities()->Item(Variant(qint32(1)));
    // The result is not needed: the datasets are asked for while the datapage is still intact,
    // before a case such as EmptyId blanks its Id.
    loaded->Entities();
    c.spoil(*loaded, *root);
    const Failure f = raisedFailure([&] { loaded->Validate(); });
    EXPECT_EQ(f.number(), c.number);
    EXPECT_TRUE(f.description().startsWith(QString::fromUtf8(c.text))) << f.description().toStdString();
}

// EmptyId breaks two things, the Id and the init string, and expects the Id's number, which fixes
// the order of those two checks. The names also become the test names, so they must be unique and
// hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Checks, ValidateCases,
    ::testing::Values(
        ValidateCase{"NoDatasets", [](DataPage& p, Entity&) { p.setEntities(std::make_shared<Entities>()); },
                     model::err::kNoDatasets, "The datapage Shop does not have a dataset associated with it."},
        ValidateCase{"EmptyId", [](DataPage& p, Entity& e) { p.setId(QString()); e.setInitString(QString()); },
                     model::err::kEmptyDatapageId, "The datapage Shop does not have an Id."},
        ValidateCase{"NoDatapageId", [](DataPage&, Entity& e) { e.setDatapageId(QString()); },
                     model::err::kDatasetIncomplete, "No datapage associated with Books."},
        ValidateCase{"NoInitString", [](DataPage&, Entity& e) { e.setInitString(QString()); },
                     model::err::kDatasetIncomplete,
                     "No intialization string was specified for dataset Books in datapage Shop."},
        ValidateCase{"NoFields", [](DataPage&, Entity& e) { e.setAttributes(std::make_shared<Attributes>()); },
                     model::err::kNoFields, "There are no fields specified for dataset Books in datapage Shop."},
        ValidateCase{"NoConnection", [](DataPage&, Entity& e) { e.setDBConnStr(QString()); },
                     model::err::kNoOutputConnection,
                     "There is no connection string specified for dataset Books in datapage Shop."},
        ValidateCase{"NoTable", [](DataPage&, Entity& e) { e.setTableName(QString()); },
                     model::err::kTableCreationFailed,
                     "There is no table name specified for dataset Books in datapage Shop."},
        ValidateCase{"CreationFails",
                     [](DataPage& p, Entity& e) {
                         // With the datapage's database name gone, the dataset's string is the
                         // only one that says where the table goes.
                         p.setDBName(QString());
                         e.setDBConnStr(QStringLiteral("Provider=SQLite;Data Source=/nonexistent-dir/x/out.sqlite"));
                     },
                     model::err::kTableCreationFailed, "Could not create the table Books for dataset Books"},
        ValidateCase{"UnreachableOdbc",
                     [](DataPage& p, Entity& e) {
                         p.setDBName(QString());
                         // An unknown data source fails at connecting, which has its own number,
                         // apart from the failed table creation of the case above.
                         e.setDBConnStr(QStringLiteral("DSN=nosuch;UID=u;PWD=secret"));
                     },
                     model::err::kConnectionFailed, "Could not connect using the following connection string: "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OutputSetup, ValidateMasksPasswordOfUnreachableStore)
{
    auto loaded = loadedPage();
    loaded->setDBName(QString());
    auto root = loaded->RootEntities()->Item(Variant(qint32(1)));
    root->setDBConnStr(QStringLiteral("DSN=nosuch;UID=u;PWD=secret"));
    const Failure f = raisedFailure([&] { loaded->Validate(); });
    // The failure text quotes the connection string, so the password must be masked in it before
    // it is raised.
    EXPECT_FALSE(f.description().contains(QStringLiteral("secret")));
}

TEST_F(OutputSetup, ValidatePassesAndMakesTheTable)
{
    auto loaded = loadedPage();
    // Validate does more than look: when it passes, the table exists in OutDb afterwards, as the
    // separate connection confirms.
    EXPECT_NO_THROW(loaded->Validate());
    db::Connection out(ownServer(QStringLiteral("OutDb")));
    EXPECT_NO_THROW(out.columns(QStringLiteral("Books")));
}

}  // namespace
