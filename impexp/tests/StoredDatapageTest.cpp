// Datapages made when every line break was taken out of page text: their row
// start and field tags keep the indentation between tags but nothing of the
// breaks. Saved, exported to an archive, imported again and run by a package
// over a page laid out one tag a line, they find every row, into the own
// server and into MariaDB, and the values keep a blank where a line break
// stood between two words or two inline elements and none where it stood
// beside a cell's tags.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>

#include "impexp/CImportExport.h"
#include "impexp/UiDataPageFactory.h"
#include "ImpExpFixture.h"
#include "platform/data/Connection.h"
#include "platform/paths/Paths.h"
#include "shared/design/UI_Attrib.h"
#include "shared/design/UI_Attributes.h"
#include "shared/design/UI_DataPage.h"
#include "shared/design/UI_Entities.h"
#include "shared/design/UI_Entity.h"
#include "shared/jobs/DocSource.h"
#include "shared/jobs/DocSources.h"
#include "shared/jobs/Job.h"
#include "shared/jobs/Task.h"
#include "shared/jobs/TaskTypes.h"
#include "shared/jobs/Tasks.h"
#include "shared/model/DataPage.h"
#include "shared/model/Entities.h"
#include "shared/model/Entity.h"
#include "shared/rulesdb/Settings.h"
#include "shared/text/tests/NaiveReplace.h"
#include "tests/support/MariaDbServer.h"

namespace {

constexpr int kRows = 500;
const char* kPageFile = "stock.html";

// One <tr> a line, each cell indented on a line of its own; the name breaks
// its line between two words, the note between two inline elements, the
// quantity after its start tag and before its end tag.
QByteArray indentedPage()
{
    QByteArray page = "<!DOCTYPE html>\n<html>\n<head>\n  <title>Stock</title>\n</head>\n<body>\n"
                      "  <h1>Stock</h1>\n  <table class=\"stock\">\n";
    for (int r = 1; r <= kRows; ++r) {
        const QByteArray n = QByteArray::number(r);
        page += "    <tr class=\"item\">\n"
                "      <td class=\"sku\">SKU-" + n + "</td>\n"
                "      <td class=\"name\">Red\napple " + n + "</td>\n"
                "      <td class=\"note\"><b>fresh</b>\r\n<i>today</i></td>\n"
                "      <td class=\"qty\">\n3\n</td>\n"
                "    </tr>\n";
    }
    return page + "  </table>\n</body>\n</html>\n";
}

// The row start and tags as a datapage made on the page's text with every
// line break taken out holds them.
const QString kRowStart = QStringLiteral("<tr class=\"item\">      <td class=\"sku\">");
const QString kEndTag = QStringLiteral("</td>");
const char* const kFields[][2] = {
    {"sku", "<td class=\"sku\">"}, {"name", "<td class=\"name\">"}, {"note", "<td class=\"note\">"},
    {"qty", "<td class=\"qty\">"}};

class StoredDatapage : public ::testing::Test {
protected:
    void SetUp() override
    {
        previous_ = CImportExport::setUiDataPageFactory(std::make_shared<UiDataPageFactory>());
        templates_ = paths::dataRoot() + QStringLiteral("/Templates");
        ASSERT_TRUE(QDir().mkpath(templates_));
        Settings().PutOption(QStringLiteral("TemplatePath"), Variant(templates_ + QLatin1Char('/')),
                             Settings::DataType::Str);
        writeBytes(templatePath(), indentedPage());
    }
    void TearDown() override { CImportExport::setUiDataPageFactory(previous_); }

    QString templatePath() const { return templates_ + QLatin1Char('/') + QString::fromLatin1(kPageFile); }

    // Saves the datapage as it was made on the text without line breaks,
    // exports it, removes it and imports it again; returns its id.
    QString storedAndReimported(const QString& outCn)
    {
        const QString oldText = naive::breaksTakenOut(QString::fromUtf8(indentedPage()));
        EXPECT_EQ(oldText.count(kRowStart), kRows);
        const qint32 rowAt = qint32(oldText.indexOf(kRowStart));
        const qint32 rowEnd = qint32(oldText.indexOf(QStringLiteral("</tr>"), rowAt)) + 5;

        auto page = UI_DataPage::create();
        page->setDisplayName(QStringLiteral("Stock"));
        page->setTemplateFileName(QString::fromLatin1(kPageFile));
        page->setTemplatePath(templatePath());
        page->setCalcObjNames(false);
        auto dataset = UI_Entity::create();
        page->Entities()->Add(dataset, QString(), true);
        dataset->setEntityName(QStringLiteral("Items"));
        dataset->setTableName(QStringLiteral("Items"));
        dataset->setDBConnStr(outCn);
        dataset->setInitString(kRowStart);
        dataset->setOnPageOrder(1);
        dataset->setOccurCount(kRows);
        dataset->setstartPos(rowAt + 1);
        dataset->setEndPos(rowEnd);
        dataset->setAutoCalcColumnSize(false);
        qint16 step = 1;
        for (const auto& [column, startTag] : kFields) {
            const QString tag = QString::fromLatin1(startTag);
            const qint32 valueAt = qint32(oldText.indexOf(tag, rowAt)) + qint32(tag.size());
            const QString value = oldText.mid(valueAt, oldText.indexOf(kEndTag, valueAt) - valueAt);
            auto field = UI_Attrib::create();
            dataset->Attributes()->Add(field, QString(), dataset->Attributes()->Count() + 1, false);
            field->setStep(step++);
            field->setColumnName(QString::fromLatin1(column));
            field->setDisplayName(QString::fromLatin1(column));
            field->setColumnType(QStringLiteral("TEXTONLY"));
            field->setColumnSize(100);
            field->setStartTag(tag);
            field->setEndTag(kEndTag);
            field->setStartTagMinLength(qint32(tag.size()));
            field->setEndTagMinLength(qint32(kEndTag.size()));
            field->setAttributestart(valueAt + 1);
            field->setAttributeLength(qint32(value.size()));
            field->setAttributeText(value);
        }
        page->SaveAll();
        EXPECT_TRUE(page->SkippedFields().isEmpty());
        const QString id = page->DatapageId();

        const QString archive = dir.filePath(QStringLiteral("Stock.dtp"));
        EXPECT_TRUE(CImportExport().Export(id, archive));
        db.exec("DELETE FROM datapages WHERE datapage_id = ?", {id});
        QFile::remove(templatePath());
        CImportExport imp;
        EXPECT_FALSE(imp.Import(archive));
        EXPECT_EQ(imp.ImportedDPageId, id);
        return id;
    }

    // A package of one task that extracts the template page with the
    // imported datapage.
    void runPackage(const QString& datapageId)
    {
        auto datapage = DataPage::create();
        datapage->Load(datapageId);
        ASSERT_EQ(datapage->Entities()->Count(), 1);
        EXPECT_EQ(datapage->Entities()->Item(Variant(qint32(1)))->InitString(), kRowStart);
        auto job = Job::create();
        job->setJobName(QStringLiteral("Stock"));
        auto task = Task::create();
        task->setTaskName(QStringLiteral("Extract the stock"));
        task->setTaskType(DownloadAndExtract);
        task->setStep(1);
        task->setJob(job);
        task->setDataPage(datapage);
        // The page is read where it stands.
        task->setDisableLocalFileCopy(true);
        auto source = std::make_shared<DocSource>();
        source->setSource(templatePath());
        task->DocSources()->Add(source);
        job->Tasks()->Add(task);
        job->SaveAll();
        auto run = Job::create();
        run->Load(job->JobId());
        EXPECT_EQ(run->Execute(), "Success");
    }

    // Every row comes out, each value as the page shows it.
    static void expectEveryRow(const QString& outCn)
    {
        db::Connection out(outCn);
        const auto rows = out.execute(QStringLiteral("SELECT sku, name, note, qty FROM Items")).rows();
        ASSERT_EQ(int(rows.size()), kRows);
        QSet<QString> skus;
        for (const auto& row : rows) {
            const QString sku = row[0].toString();
            skus.insert(sku);
            EXPECT_EQ(row[1].toString(), QStringLiteral("Red apple ") + sku.mid(4)) << sku.toStdString();
            EXPECT_EQ(row[2].toString(), QStringLiteral("fresh today")) << sku.toStdString();
            EXPECT_EQ(row[3].toString(), QStringLiteral("3")) << sku.toStdString();
        }
        EXPECT_EQ(skus.size(), kRows);
        EXPECT_TRUE(skus.contains(QStringLiteral("SKU-1")) && skus.contains(QStringLiteral("SKU-500")));
    }

    RulesDbFixture db;
    QTemporaryDir dir;
    QString templates_;
    std::shared_ptr<IUiDataPageFactory> previous_;
};

TEST_F(StoredDatapage, MadeWithBreaksTakenOutFindsEveryRowInTheOwnServer)
{
    const QString outCn = QString(RulesDbFixture::rulesCnStr())
                              .replace(QStringLiteral("Initial Catalog=TallowindDB"),
                                       QStringLiteral("Initial Catalog=StoredStock"));
    ASSERT_NE(outCn, RulesDbFixture::rulesCnStr());
    runPackage(storedAndReimported(outCn));
    expectEveryRow(outCn);
}

class MariaDbStoredDatapage : public StoredDatapage {};

TEST_F(MariaDbStoredDatapage, MadeWithBreaksTakenOutFindsEveryRowInMariaDb)
{
    GM_REQUIRE_MARIADB(server);
    const QString name = MariaDbServer::uniqueName(QStringLiteral("gm_stored"));
    db::Connection admin(MariaDbServer::msdasqlCnStr(*server, QString()));
    admin.executeNonQuery(QStringLiteral("CREATE DATABASE ") + admin.quoteIdentifier(name));
    const QString outCn = MariaDbServer::mySqlProvCnStr(*server, name);
    runPackage(storedAndReimported(outCn));
    expectEveryRow(outCn);
    admin.executeNonQuery(QStringLiteral("DROP DATABASE IF EXISTS ") + admin.quoteIdentifier(name));
}

}  // namespace
