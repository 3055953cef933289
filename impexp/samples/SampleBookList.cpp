/*
 * Builds a small working example in the rules database, a datapage with four fields and a job that
 * extracts them, and exports it as a package. make() calls build(), which copies the page into the
 * template folder, measures the text of that copy, saves the datapage and then the job. The order
 * is fixed: the job loads the saved datapage by id, and the export takes the saved job by id. Ids
 * and dates are constants so that builds can be repeated. Problems found here are thrown through
 * fail() and end the run.
 */
#include "impexp/samples/SampleBookList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "impexp/CImportExport.h"
#include "platform/paths/Paths.h"
#include "platform/runtime/Date.h"
#include "platform/runtime/Failure.h"
#include "shared/design/CHTMLPlugin.h"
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
#include "shared/rulesdb/RulesDbSetup.h"
#include "shared/rulesdb/Settings.h"

// The ids are constants so that each build names the same rows. This one is also written into the
// query of the job's document source.
const QString SampleBookList::kDatapageId = QStringLiteral("5A3B0000-B00C-4115-8000-000000000001");
const QString SampleBookList::kEntityId = QStringLiteral("5A3B0000-B00C-4115-8000-000000000002");
const QString SampleBookList::kJobId = QStringLiteral("5A3B0000-B00C-4115-8000-000000000010");
const QString SampleBookList::kTaskId = QStringLiteral("5A3B0000-B00C-4115-8000-000000000011");
const QString SampleBookList::kDocSourceId = QStringLiteral("5A3B0000-B00C-4115-8000-000000000012");
const QString SampleBookList::kPageFile = QStringLiteral("book-list.html");
const QString SampleBookList::kArchiveFile = QStringLiteral("BookList.tpk");
const QString SampleBookList::kCatalog = QStringLiteral("SampleBooks");
const QString SampleBookList::kTable = QStringLiteral("Books");
const QStringList SampleBookList::kColumns = {QStringLiteral("Title"), QStringLiteral("Author"), QStringLiteral("Year"),
                                              QStringLiteral("Price")};

namespace {

const QString kName = QStringLiteral("Samples\\Book List");
// Marks a book row in the page and is stored as the dataset's init string, so the sample page must
// contain it character for character.
const QString kRowStart = QStringLiteral("<tr class=\"book\">");
const QString kEndTag = QStringLiteral("</td>");

// The texts are plain ASCII literals, turned into QString with fromLatin1 where they are used.
struct FieldDef {
    const char* id;
    const char* column;
    const char* startTag;
    const char* type;
    qint32 size;
};

// In the order the values stand in a row, which is the extraction order.
const FieldDef kFields[] = {
    {"5A3B0000-B00C-4115-8000-000000000003", "Title", "<td class=\"title\">", "TEXTONLY", 200},
    {"5A3B0000-B00C-4115-8000-000000000004", "Author", "<td class=\"author\">", "TEXTONLY", 200},
    {"5A3B0000-B00C-4115-8000-000000000005", "Year", "<td class=\"year\">", "NUMBER", 10},
    {"5A3B0000-B00C-4115-8000-000000000006", "Price", "<td class=\"price\">", "NUMBER", 20},
};

// Each failure carries the same number and source, so only the text tells them apart.
[[noreturn]] void fail(const QString& text)
{
    throw Failure(-2147467259, QStringLiteral("SampleBookList"), text);
}

// Every row keeps the dates it was first made with, so two builds give the
// same rows.
class FixedNow {
public:
    FixedNow() { Date::setNowSource([] { return Date::fromParts(2026, 1, 5, 9, 0, 0); }); }
    // Runs on exceptions too, so a failed build does not leave the clock fixed. It passes an empty
    // source and does not bring back an earlier one, so these objects must not be nested.
    ~FixedNow() { Date::setNowSource({}); }
    // A copy would clear the fixed time when it is destroyed, while the first object is still in
    // use.
    FixedNow(const FixedNow&) = delete;
    FixedNow& operator=(const FixedNow&) = delete;
};

// The page's text as the design-time model measures it.
QString sourceText(const QString& path)
{
    auto reader = CHTMLPlugin::create();
    reader->OpenDocument(path);
    return reader->GetSource();
}

void saveDatapage(const QString& templatePath, const QString& source)
{
    // Only the first row is measured; it serves as the pattern for the others.
    const qint32 rowAt = qint32(source.indexOf(kRowStart));
    const qint32 rowEnd = qint32(source.indexOf(QStringLiteral("</tr>"), rowAt));
    if (rowAt < 0 || rowEnd < 0)
        fail(QStringLiteral("The sample page holds no book row."));
    // Must agree with the occur count of 5 set on the dataset below.
    if (source.count(kRowStart) != 5)
        fail(QStringLiteral("The sample page must hold exactly five book rows."));

    auto page = UI_DataPage::create();
    page->DataPage()->setId(SampleBookList::kDatapageId);
    page->setDisplayName(kName);
    page->setDescription(QStringLiteral("Title, author, year and price of the five books on the sample page."));
    page->setTemplateFileName(SampleBookList::kPageFile);
    page->setTemplatePath(templatePath);
    page->setTemplateURL(QString());
    // The names below are already valid for the output store.
    page->setCalcObjNames(false);

    auto dataset = UI_Entity::create();
    dataset->setId(SampleBookList::kEntityId);
    page->Entities()->Add(dataset, QString(), true);
    dataset->setEntityName(SampleBookList::kTable);
    dataset->setDescription(QStringLiteral("One row per book."));
    dataset->setTableName(SampleBookList::kTable);
    dataset->setDBConnStr(SampleBookList::outputCnStr());
    dataset->setInitString(kRowStart);
    dataset->setOnPageOrder(1);
    dataset->setOccurCount(5);
    // Stored positions count from 1, while indexOf counts from 0. With the row at index 100 and
    // "</tr>" at index 300, the start is 101 and the end is 305, the position of the closing ">".
    dataset->setstartPos(rowAt + 1);
    dataset->setEndPos(rowEnd + qint32(QStringLiteral("</tr>").size()));
    dataset->setAutoCalcColumnSize(false);

    qint16 step = 1;
    for (const FieldDef& def : kFields) {
        const QString startTag = QString::fromLatin1(def.startTag);
        // Each search starts at the row and not behind the previous field, so the order of kFields
        // is not checked here. A tag found beyond the row's end belongs to a later row and counts
        // as missing.
        const qint32 tagAt = qint32(source.indexOf(startTag, rowAt));
        if (tagAt < 0 || tagAt > rowEnd)
            fail(QStringLiteral("The first book row has no %1.").arg(startTag));
        // The title tag has 18 characters. Found at index 120, it puts the value at 138; with
        // "</td>" at 142 the value has 4 characters, and the stored start is 139.
        const qint32 valueAt = tagAt + qint32(startTag.size());
        const qint32 valueEnd = qint32(source.indexOf(kEndTag, valueAt));
        const QString value = source.mid(valueAt, valueEnd - valueAt);

        auto field = UI_Attrib::create();
        field->setId(QString::fromLatin1(def.id));
        dataset->Attributes()->Add(field, QString(), dataset->Attributes()->Count() + 1, false);
        // Runs from 1 for Title to 4 for Price.
        field->setStep(step++);
        field->setColumnName(QString::fromLatin1(def.column));
        field->setDisplayName(QString::fromLatin1(def.column));
        field->setColumnType(QString::fromLatin1(def.type));
        field->setColumnSize(def.size);
        field->setStartTag(startTag);
        field->setEndTag(kEndTag);
        field->setStartTagMinLength(qint32(startTag.size()));
        field->setEndTagMinLength(qint32(kEndTag.size()));
        field->setAttributestart(valueAt + 1);
        field->setAttributeLength(qint32(value.size()));
        field->setAttributeText(value);
    }
    page->SaveAll();
    // Skipped fields are reported in a list, so it is checked here to stop the build before a job
    // is made for an incomplete datapage.
    if (!page->SkippedFields().isEmpty())
        fail(QStringLiteral("Fields of the sample datapage could not be saved: ") + page->SkippedFields().join(", "));
}

void saveJob()
{
    // Needs the datapage saved beforehand, because it is loaded by its id from the rules database.
    auto datapage = DataPage::create();
    datapage->Load(SampleBookList::kDatapageId);

    auto job = Job::create();
    job->setJobId(SampleBookList::kJobId);
    job->setJobName(kName);
    job->setDescription(QStringLiteral("Reads the sample book page and writes its five books to the catalog SampleBooks."));

    auto task = Task::create();
    task->setTaskId(SampleBookList::kTaskId);
    task->setTaskName(QStringLiteral("Extract the books"));
    task->setTaskType(DownloadAndExtract);
    task->setStep(1);
    // Each run leaves the five books of the page, not one more set of them.
    task->setClearTableBeforeExtraction(true);
    task->setJob(job);
    task->setDataPage(datapage);

    // The template's place is looked up at run time: an import puts the
    // template into that installation's template folder.
    auto source = std::make_shared<DocSource>();
    source->setDocSrcId(SampleBookList::kDocSourceId);
    source->setSourceType(DocSource::SQL);
    // The query reads ui_datapages, so this connection leads to the rules database and not to the
    // output catalog.
    source->setConnStr(RulesDbSetup::rulesCnStr());
    source->setSource(QStringLiteral("SELECT template_path FROM ui_datapages WHERE datapage_id = '") +
                      SampleBookList::kDatapageId + QStringLiteral("'"));
    task->DocSources()->Add(source);
    job->Tasks()->Add(task);
    // The only save call for the job, its task and the document source, so they must be linked
    // before it.
    job->SaveAll();
}

}  // namespace

QString SampleBookList::outputCnStr()
{
    // Works on a copy because replace() changes the string in place. The catalog text must match
    // exactly, case included; otherwise the string comes back unchanged and still names the rules
    // catalog.
    return QString(RulesDbSetup::rulesCnStr()).replace(QStringLiteral("Initial Catalog=TallowindDB"),
                                                       QStringLiteral("Initial Catalog=") + kCatalog);
}

void SampleBookList::build(const QString& pageFile)
{
    // Checked first, so a wrong path changes neither the template folder nor the settings.
    if (!QFileInfo(pageFile).isFile())
        fail(QStringLiteral("The sample page %1 does not exist.").arg(pageFile));
    // The template folder of this data root holds the page; the datapage
    // names it without a folder, so the archive carries no path of the
    // machine it was made on (an import gives it the importer's folder).
    const QString templates = paths::dataRoot() + QStringLiteral("/Templates");
    QDir().mkpath(templates);
    Settings().PutOption(QStringLiteral("TemplatePath"), Variant(templates + QLatin1Char('/')), Settings::DataType::Str);
    const QString templateFile = templates + QLatin1Char('/') + kPageFile;
    // QFile::copy does not overwrite, so an earlier template has to go first. The result is not
    // needed: a missing file is fine, and one that cannot be removed makes the copy fail.
    QFile::remove(templateFile);
    if (!QFile::copy(pageFile, templateFile))
        fail(QStringLiteral("The sample page could not be copied to %1.").arg(templateFile));

    // Stands until the end of build(), so both saves see the fixed time and the export in make()
    // does not.
    FixedNow fixed;
    saveDatapage(kPageFile, sourceText(templateFile));
    saveJob();
}

void SampleBookList::make(const QString& pageFile, const QString& archive)
{
    build(pageFile);
    // With the old archive gone, the check after the export cannot mistake it for a new one.
    QFile::remove(archive);
    CImportExport().ExportPkg(kJobId, archive);
    if (!QFileInfo(archive).isFile())
        fail(QStringLiteral("The sample package %1 was not written.").arg(archive));
}
