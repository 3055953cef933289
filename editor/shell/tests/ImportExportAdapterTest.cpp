/*
 * Runs exports and imports through the adapter against a seeded rules database and a temporary
 * folder. SetUp prepares one datapage and its template file; the tests then follow an archive out
 * and back in, and check that overwrite questions reach the callbacks and that failures reach the
 * caller.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "editor/shell/ImportExportAdapter.h"
#include "impexp/tests/ImpExpFixture.h"
#include "platform/paths/Paths.h"

namespace {

class ImportExportAdapterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString templates = paths::dataRoot() + "/Templates";
        QDir().mkpath(templates);
        addDatapage(db, kDp, "a", "page.htm");
        writeBytes(templates + "/page.htm", "<html>template</html>");
    }

    RulesDbFixture db;
    QTemporaryDir dir;
};

TEST_F(ImportExportAdapterTest, OperationsReachTheFacadeAndQuestionsReachTheHandlers)
{
    const QString file = dir.filePath("X.dtp");
    ImportExportAdapter out;
    out.exportDatapage(kDp, file);
    const QByteArray first = fileBytes(file);
    ASSERT_FALSE(first.isEmpty());

    // A second export asks about the existing file; cancelling keeps it.
    QStringList asked;
    ImportExportAdapter again;
    // The reference parameter carries the answer back: with cancel set, the file must stay byte
    // for byte as it was.
    again.onExportOverwrite = [&](const QString& name, bool& cancel) { asked << name; cancel = true; };
    again.exportDatapage(kDp, file);
    EXPECT_EQ(asked.size(), 1);
    EXPECT_EQ(fileBytes(file), first);

    // Importing over the existing datapage asks with its name.
    const QStringList before = datapageRows(db, kDp);
    ImportExportAdapter in;
    // Leaves the cancel flag alone, so the import goes on. It shares asked with the export
    // handler, which makes its question the entry at index 1.
    in.onImportOverwrite = [&](const QString& name, bool&) { asked << name; };
    in.import(file);
    EXPECT_EQ(asked.value(1), "Books a");
    EXPECT_EQ(in.importedDPageId(), kDp);
    // An equal row count shows that the import replaced the datapage and did not add a second one.
    EXPECT_EQ(datapageRows(db, kDp).size(), before.size());
}

TEST_F(ImportExportAdapterTest, FacadeFailuresReachTheCaller)
{
    ImportExportAdapter io;
    writeBytes(dir.filePath("plain.dtp"), "not a zip");
    EXPECT_THROW(io.import(dir.filePath("plain.dtp")), Failure);
    EXPECT_TRUE(io.importedDPageId().isEmpty());
}

}  // namespace
