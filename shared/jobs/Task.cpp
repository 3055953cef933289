/*
 * Stores one step of a package and runs it: downloading, crawling, extracting, or running SQL or
 * command lines. Settings are kept as one text of four marked sections, with a few columns beside
 * it. Execute records a run row, queues documents, lets a download manager fetch them and passes
 * each to the datapage, whose rows must be on disk before the document is marked done. isInstance_
 * turns Save from the definition to the run row; running_ and runCancel_ guard and stop the run.
 * Sources, documents, datapage and job are loaded on first use, and most work requires a
 * shared_ptr owner.
 */
#include "shared/jobs/Task.h"

#include "errors/ExceptionHandler.h"
#include "platform/pump/EventPump.h"
#include "platform/reflect/TypeInfo.h"
#include "platform/runtime/KnownSecrets.h"
#include "platform/runtime/MaskPasswords.h"
#include "platform/runtime/Failure.h"
#include "platform/data/Connection.h"
#include "platform/data/HandleHold.h"
#include "platform/data/WorkbookSession.h"
#include "platform/html/Decoded.h"
#include "platform/http/TransportError.h"
#include "shared/design/CHTMLPlugin.h"
#include "shared/design/DesignErrors.h"
#include "shared/design/DocHandle.h"
#include "shared/download/AdvancedDownloadMgr.h"
#include "shared/download/Crawler.h"
#include "shared/uri/Uri.h"
#include "shared/download/IDownloadManager.h"
#include "shared/download/FileSaver.h"
#include "shared/http/ClientSecrets.h"
#include "shared/uri/AddressSecrets.h"
#include "shared/http/Cookie.h"
#include "shared/http/HttpClient.h"
#include "shared/http/WebForm.h"
#include "shared/rulesdb/D_DownloadMgr.h"
#include "shared/jobs/DocSource.h"
#include "shared/jobs/DocSources.h"
#include "shared/jobs/Docs.h"
#include "shared/jobs/Job.h"
#include "shared/jobs/JobErrors.h"
#include "shared/jobs/JobYield.h"
#include "shared/jobs/TaskDownloadView.h"
#include "shared/jobs/Tasks.h"
#include "shared/metabase/MetaTask.h"
#include "shared/model/DataPage.h"
#include "shared/rulesdb/DDocSource.h"
#include "shared/rulesdb/DTask.h"
#include "shared/env/ComputerName.h"
#include "shared/jobs/Doc.h"
#include "shared/metabase/MetaDoc.h"
#include "shared/metabase/MetaDocs.h"
#include "shared/metabase/MetaJob.h"
#include "shared/text/DictionaryUtils.h"
#include "shared/rulesdb/RulesTransaction.h"
#include "shared/text/BString.h"
#include "shared/text/CGUIDGen.h"
#include "shared/text/XmlSerializer.h"

#include <QDir>
#include <QFile>
#include <limits>

namespace {

// The start and end markers of the four sections, in pairs. Serialize and Deserialize spell the
// same texts out themselves, so a marker changed here has to be changed there too, or
// refuseMarkers would look for the wrong ones.
const char* const kMarkers[] = {"[!TSK!]", "[iTSKi]", "[!CRL!]", "[iCRLi]",
                                "[!HTP!]", "[iHTPi]", "[!FIL!]", "[iFILi]"};

// Returns the text between the two markers, or an empty string when there is no such section.
// Deserialize takes empty as absent and leaves the object in question as it is.
QString section(const QString& text, const char* start, const char* end)
{
    auto value = BString::create(Variant(text))->ValueBetweenTokens(Variant(QString::fromLatin1(start)),
                                                                     Variant(QString::fromLatin1(end)), 1, true);
    return value ? value->Value().toString() : QString();
}

}  // namespace

std::shared_ptr<Task> Task::create()
{
    // The constructor is private, and shared_from_this() is needed throughout, so this is the way
    // to make a task.
    return std::shared_ptr<Task>(new Task());
}

Task::Task()
{
    // A new task can be saved at once under this id; Load replaces it with the stored one.
    taskId_ = CGUIDGen().NewGUID();
}

Task::~Task() = default;

QString Task::typeName() const
{
    return QStringLiteral("Task");
}

// These are the properties that go into the task's own section of the settings text. A new setting
// that should be stored has to be added here with its getter and setter. The table is built once
// and shared by all tasks.
const TypeInfo& Task::typeInfo() const
{
    // The written properties in the order of the class's interface.
    static const TypeInfo info =
        TypeInfo::Builder<Task>(QStringLiteral("Task"))
            .boolean(QStringLiteral("InheritHttpClient"), &Task::InheritHttpClient, &Task::setInheritHttpClient)
            .text(QStringLiteral("Method"), &Task::Method, &Task::setMethod)
            .boolean(QStringLiteral("ClearTableBeforeExtraction"), &Task::ClearTableBeforeExtraction,
                     &Task::setClearTableBeforeExtraction)
            .boolean(QStringLiteral("ClearRootFolderBeforeDownload"), &Task::ClearRootFolderBeforeDownload,
                     &Task::setClearRootFolderBeforeDownload)
            .boolean(QStringLiteral("IsDisabled"), &Task::IsDisabled, &Task::setIsDisabled)
            .int32(QStringLiteral("TaskType"), &Task::TaskType, &Task::setTaskType)
            .boolean(QStringLiteral("SaveErrorPages"), &Task::SaveErrorPages, &Task::setSaveErrorPages)
            .int32(QStringLiteral("ThrottleWaitMSecs"), &Task::ThrottleWaitMSecs, &Task::setThrottleWaitMSecs)
            .text(QStringLiteral("Description"), &Task::Description, &Task::setDescription)
            .text(QStringLiteral("DocCleanseMethod"), &Task::DocCleanseMethod, &Task::setDocCleanseMethod)
            .text(QStringLiteral("DocCleanseParams"), &Task::DocCleanseParams, &Task::setDocCleanseParams)
            .text(QStringLiteral("DocCleanseMethod2"), &Task::DocCleanseMethod2, &Task::setDocCleanseMethod2)
            .text(QStringLiteral("DocCleanseParams2"), &Task::DocCleanseParams2, &Task::setDocCleanseParams2)
            .boolean(QStringLiteral("DisableLocalFileCopy"), &Task::DisableLocalFileCopy,
                     &Task::setDisableLocalFileCopy)
            .int16(QStringLiteral("DoValidation"), &Task::DoValidation, &Task::setDoValidation)
            .int32(QStringLiteral("DisplaySrcType"), &Task::DisplaySrcType, &Task::setDisplaySrcType)
            .build();
    return info;
}

QString Task::xmlIgnoreList()
{
    // Entries have the form Class.Property. Among them are values with a column of their own, such
    // as Step and TaskName, values that belong to a run, such as StartTime, and the crawler,
    // client and saver, which Serialize writes as separate sections.
    return QStringLiteral(
        "Task.CompleteCode;Task.CompleteTime;Task.DataPage;Task.Docs;Task.DocSources;Task.IsDirty;Task.IsInstance;"
        "Task.Job;Task.MetaData;Task.StartTime;Task.Step;Task.TaskId;Task.TaskName;Task.CrawlerAgent;"
        "Task.SaveAsTemplate;Task.TemplateHttpClient");
}

// ---- made-on-first-read members ------------------------------------------

std::shared_ptr<FileSaver> Task::SaveAsTemplate()
{
    // The new saver is tied to this task through its download view. That needs shared_from_this(),
    // so it cannot be done in the constructor. A saver set from outside is not tied here; Execute
    // does it before the download.
    if (!saver_) {
        saver_ = std::make_shared<FileSaver>();
        saver_->setTask(AsDownloadTask());
    }
    return saver_;
}

void Task::setSaveAsTemplate(const std::shared_ptr<FileSaver>& vData)
{
    saver_ = vData;
}

std::shared_ptr<Crawler> Task::CrawlerAgent()
{
    // Callers do not have to test for null: after a null was set, the next read makes a new
    // crawler with default settings. The client below works the same way.
    if (!crawler_)
        crawler_ = std::make_shared<Crawler>();
    return crawler_;
}

void Task::setCrawlerAgent(const std::shared_ptr<Crawler>& vData)
{
    crawler_ = vData;
}

std::shared_ptr<HttpClient> Task::TemplateHttpClient()
{
    if (!client_)
        client_ = std::make_shared<HttpClient>();
    return client_;
}

void Task::setTemplateHttpClient(const std::shared_ptr<HttpClient>& vData)
{
    client_ = vData;
}

std::shared_ptr<IDownloadTask> Task::AsDownloadTask()
{
    // One view is made and then reused. shared_from_this() throws when no shared_ptr owns the
    // task, so the first call has to come after create() has returned.
    if (!downloadView_)
        downloadView_ = std::make_shared<TaskDownloadView>(shared_from_this());
    return downloadView_;
}

// ---- plain properties with rules -------------------------------------------

QString Task::Method() const
{
    return method_.trimmed().toUpper();
}

void Task::setMethod(const QString& v)
{
    // Trimmed and put in upper case, so " post " is kept as "POST" and comparisons need one
    // spelling.
    method_ = v.trimmed().toUpper();
}

qint16 Task::DoValidation() const
{
    // Folds any number to its sign: 7 reads as 1 and -3 as -1. Validate goes on for 1 alone, so a
    // negative value skips validation just as 0 does.
    GM_TRY {
        return doValidation_ < 0 ? qint16(-1) : doValidation_ > 0 ? qint16(1) : qint16(0);
    }
    GM_CATCH("Task.DoValidation()")
}

void Task::setDoValidation(qint16 v)
{
    doValidation_ = v < 0 ? qint16(-1) : v > 0 ? qint16(1) : qint16(0);
}

void Task::setDisplaySrcType(qint32 v)
{
    // The member is 32 bits wide but has to fit a signed 16-bit value, which is how Load reads the
    // column back. 32767 is accepted; 40000 raises runtime error 6 and the old value stays.
    GM_TRY {
        if (v < -32768 || v > 32767)
            raiseRuntime(6);
        displaySrcType_ = v;
    }
    GM_CATCH("Task.DisplaySrcType(vData)", v)
}

QString Task::TaskId()
{
    // An id set to empty is replaced on the next read and then kept, so rows written later share
    // one id.
    GM_TRY {
        if (taskId_.isEmpty())
            taskId_ = CGUIDGen().NewGUID();
        return taskId_;
    }
    GM_CATCH("Task.TaskId")
}

void Task::setIsDirty(const QString& v)
{
    // Takes text, not a bool: " TRUE " sets the flag, while any other text, "1" included, clears
    // it.
    isDirty_ = QString::compare(v.trimmed(), QStringLiteral("True"), Qt::CaseInsensitive) == 0;
}

// ---- loaded members ---------------------------------------------------------

std::shared_ptr<::Docs> Task::Docs()
{
    // Execute drops the held list at its start, so the first read during a run fetches that run's
    // documents. Reading it before the downloads are done would hold on to a list that is too
    // short.
    GM_TRY {
        if (!docs_)
            docs_ = GetUnextractedDocs();
        return docs_;
    }
    GM_CATCH("Task.Docs")
}

std::shared_ptr<::Docs> Task::GetUnextractedDocs()
{
    // The rows are chosen by job id, task id and the job's start time, which together name one run
    // of this task. Without rows the result is an empty collection, not null.
    GM_TRY {
        auto docs = std::make_shared<::Docs>();
        auto job = Job();
        db::Recordset rs = DTask().GetDownloadedDocs(job->JobId(), TaskId(), job->StartTime());
        if (rs.recordCount() > 0) {
            auto self = shared_from_this();
            for (rs.moveFirst(); !rs.eof(); rs.moveNext()) {
                const QString docId = rs.value(QStringLiteral("doc_id")).toString();
                const Variant copied = rs.value(QStringLiteral("copy_completion_time"));
                // The local copy's path and the original address travel separately. A null copy
                // time becomes a zero Date. The document id is passed twice, as the value and as
                // the key, so a document can be fetched by id as well as by position.
                docs->Add(self, rs.value(QStringLiteral("temp_uri")).toString(),
                          rs.value(QStringLiteral("uri")).toString(), copied.isNull() ? Date() : copied.toDate(),
                          docId, docId);
            }
        }
        return docs;
    }
    GM_CATCH("Task.GetUnextractedDocs")
}

std::shared_ptr<::DocSources> Task::DocSources()
{
    // The ids are collected before any source is loaded, because each load makes its own query and
    // the event loop turns in between.
    GM_TRY {
        if (docSources_)
            return docSources_;
        db::Recordset rs = DTask().GetDocSources(TaskId());
        auto sources = std::make_shared<::DocSources>();
        sources->setTask(shared_from_this());
        QStringList ids;
        if (rs.recordCount() > 0)
            for (rs.moveFirst(); !rs.eof(); rs.moveNext())
                ids << rs.value(QStringLiteral("DocSrcId")).toString();
        for (const QString& id : ids) {
            auto source = std::make_shared<DocSource>();
            source->Load(id);
            // Keeps the program responsive through a long list. Callers that will open a
            // transaction read the sources beforehand, so that this turn is not skipped and no
            // handler writes inside their transaction.
            jobs::yieldOnce();
            sources->Add(source);
        }
        // Held only once complete, so a failed load is tried again.
        docSources_ = sources;
        return docSources_;
    }
    GM_CATCH("Task.DocSources")
}

void Task::setDocSources(const std::shared_ptr<::DocSources>& vData)
{
    docSources_ = vData;
}

std::shared_ptr<::DataPage> Task::DataPage()
{
    // Returns null when the task names no datapage. Otherwise the page is loaded by id on the
    // first read; a failed load leaves dataPage_ empty, so the next read tries again.
    GM_TRY {
        if (!dataPage_ && !dataPageId_.isEmpty()) {
            auto page = ::DataPage::create();
            page->Load(dataPageId_);
            // The page knows its task before its signals are connected and before anyone else can
            // see it through dataPage_.
            page->setTask(shared_from_this());
            listenToDataPage(page);
        }
        return dataPage_;
    }
    GM_CATCH("Task.DataPage")
}

void Task::setDataPage(const std::shared_ptr<::DataPage>& vData)
{
    // The id is kept in step with the object, because Save writes the id and Execute tests it.
    // Setting null clears both, and the stored column then becomes null.
    GM_TRY {
        listenToDataPage(vData);
        dataPageId_ = vData ? vData->Id() : QString();
    }
    GM_CATCH("Task.DataPage(vData)")
}

std::shared_ptr<::Job> Task::Job()
{
    // Three sources in order: the job that was set, the one made here earlier, or a new one. A
    // task loaded alone has a stored jobId_ and loads that job without its tasks; a brand-new task
    // takes over the new job's id. job_ is weak because a job holds its tasks, and two strong
    // pointers would keep both alive for good; a job made here has no other owner, so ownedJob_
    // holds it strongly.
    GM_TRY {
        if (auto job = job_.lock())
            return job;
        if (ownedJob_)
            return ownedJob_;
        auto job = ::Job::create();
        if (!jobId_.isEmpty())
            job->Load(jobId_, false);
        else
            jobId_ = job->JobId();
        ownedJob_ = job;
        return ownedJob_;
    }
    GM_CATCH("Task.Job")
}

void Task::setJob(const std::shared_ptr<::Job>& vData)
{
    job_ = vData;
    // Drops a job made earlier by Job(). If the job set here goes away later, Job() then starts
    // afresh and does not return to the old one.
    ownedJob_.reset();
}

std::shared_ptr<MetaTask> Task::Metadata()
{
    // The id, name and start time are copied when the object is made and do not follow later
    // changes. Execute therefore drops the old object and sets startTime_ before its first call
    // here.
    GM_TRY {
        if (!metadata_) {
            metadata_ = std::make_shared<MetaTask>();
            metadata_->setTaskId(TaskId());
            metadata_->setTaskName(taskName_);
            metadata_->setStartTime(startTime_);
        }
        return metadata_;
    }
    GM_CATCH("Task.Metadata")
}

void Task::setMetadata(const std::shared_ptr<MetaTask>& vData)
{
    metadata_ = vData;
}

// ---- validation --------------------------------------------------------------

void Task::Validate()
{
    // Checks the datapage first, then the sources. A disabled task, or one whose DoValidation is
    // not 1, returns at once and is not required to have any source.
    GM_TRY {
        auto self = shared_from_this();  // listeners may drop the task while it pumps
        if (isDisabled_ || DoValidation() != 1)
            return;
        if (!dataPageId_.isEmpty()) {
            auto page = DataPage();
            bool ignored = false;
            sayStatus(QStringLiteral("Validating datapage ") + page->DisplayName()
                                    + QStringLiteral(" in the task ") + taskName_ + QStringLiteral("..."),
                                ignored);
            // One turn of the event loop lets the status just raised be painted before the
            // validation, which may take long.
            pump::EventPump::instance().pumpOnce();
            page->Validate();
        } else if (taskType_ == DownloadAndExtract) {
            // Without a datapage there is nothing to extract into, so the type is changed in
            // memory to a plain download; this object's next Execute and Save use the changed
            // type.
            taskType_ = DownloadOnly;
        }
        auto sources = DocSources();
        if (sources->Count() < 1)
            throw Failure(jobs::err::kTaskNoSources, QStringLiteral("Task.Validate"),
                          QStringLiteral("There are no files or file sources listed for the task ") + taskName_
                              + QStringLiteral("."));
        if (taskType_ != CrawlOnly && taskType_ != DownloadOnly && taskType_ != DownloadAndExtract)
            return;
        for (const auto& source : sources->members()) {
            // A listener's cancel is not acted on here; the job reads its own flag between tasks.
            bool ignored = false;
            sayStatus(QStringLiteral("Validating files or file sources for the task ") + taskName_
                                    + QStringLiteral("..."),
                                ignored);
            pump::EventPump::instance().pumpOnce();
            try {
                // Called for its failure alone: the list is thrown away, but building it shows
                // whether the source can be read.
                source->UriList();
            } catch (const Failure& failure) {
                // A source that is not SQL keeps its own failure. For SQL the driver's text is
                // wrapped in advice that names the task and the connection used.
                if (source->SourceType() != DocSource::SQL)
                    throw;
                // The connection string and the driver's text may carry a
                // password. Each piece is masked on its own: a password value
                // runs to the next ";", so masking the joined text would
                // swallow what follows a string that ends in one.
                const QString message =
                    maskPasswords(
                        QStringLiteral("There was an issue connecting to the database or file that you specified as "
                                       "the source of a file or url list for the task ")
                        + taskName_
                        + QStringLiteral(".  Ensure that the database and table or file exists and that the user name "
                                         "and password (if necessary) are correct.  Remember that if you are "
                                         "connecting to a database that requires a password to check the 'Allow "
                                         "saving password' checkbox on the Datalink properties dialog (don't worry, "
                                         "we encrypt it with AES-256).  If you are connecting to the local instance "
                                         "of SQL server installed with the product, the username is 'sa' and the "
                                         "password is 'marblefinches'.   The connection string that you are using "
                                         "is: "))
                    + maskPasswords(source->ConnStr()) + QStringLiteral(" Additional Error Info: ")
                    + maskPasswords(failure.description());
                throw Failure(jobs::err::kTaskSourceUnreadable, QStringLiteral("Task.Validate"), message);
            }
        }
    }
    GM_CATCH("Task.Validate")
}

// ---- storage ----------------------------------------------------------------

bool Task::Load(const QString& Id)
{
    // The row count is checked before anything is assigned. A null column leaves its member as it
    // was. The settings text fills many properties at once, and the dirty flag is cleared last
    // because what was just read equals what is stored.
    GM_TRY {
        db::Recordset rs = DTask().Selectx(Id, true);
        if (rs.recordCount() == 0)
            throw Failure(jobs::err::kTaskNotFound, QStringLiteral("Task.Load"),
                          QStringLiteral("The specified Task Id ") + Id + QStringLiteral(" does not exist."));
        if (rs.recordCount() > 1)
            throw Failure(jobs::err::kTaskDuplicate, QStringLiteral("Task.Load"),
                          QStringLiteral("Data consistency error within the database.  There is more than one "
                                         "Task with that ID."));
        rs.moveFirst();
        Variant v;
        if (!(v = rs.value(QStringLiteral("TaskId"))).isNull())
            setTaskId(v.toString());
        if (!(v = rs.value(QStringLiteral("JobId"))).isNull())
            jobId_ = v.toString();
        if (!(v = rs.value(QStringLiteral("TaskName"))).isNull())
            taskName_ = v.toString();
        if (!(v = rs.value(QStringLiteral("Description"))).isNull())
            Deserialize(v.toString());
        if (!(v = rs.value(QStringLiteral("DatapageId"))).isNull())
            dataPageId_ = v.toString();
        // These columns come after the settings text, so they win over it.
        if (!(v = rs.value(QStringLiteral("Step"))).isNull())
            step_ = v.toInt32();
        if (!(v = rs.value(QStringLiteral("ThrottleWaitMSecs"))).isNull())
            throttleWaitMSecs_ = v.toInt32();
        if (!(v = rs.value(QStringLiteral("DisplaySrcType"))).isNull())
            setDisplaySrcType(v.toInt16());
        setIsDirty(QStringLiteral("False"));
        return true;
    }
    GM_CATCH("Task.Load(Id)", Id)
}

void Task::refuseMarkers()
{
    // Lists the free texts that end up inside the settings text. The task's name is left out
    // because it is stored in its own column. For the crawler, client and saver the serialized
    // form is searched, as that is what will stand between the markers.
    const std::pair<QString, QString> texts[] = {
        {QStringLiteral("its Method"), method_},
        {QStringLiteral("its Description"), description_},
        {QStringLiteral("its DocCleanseMethod"), docCleanseMethod_},
        {QStringLiteral("its DocCleanseParams"), docCleanseParams_},
        {QStringLiteral("its DocCleanseMethod2"), docCleanseMethod2_},
        {QStringLiteral("its DocCleanseParams2"), docCleanseParams2_},
        {QStringLiteral("its crawler settings"), CrawlerAgent()->Serialize()},
        {QStringLiteral("its HTTP client settings"), TemplateHttpClient()->Serialize()},
        {QStringLiteral("its file saver settings"), SaveAsTemplate()->Serialize()},
    };
    // Nothing escapes the section markers, so a text holding one would not
    // read back as written.
    for (const auto& [where, text] : texts) {
        for (const char* marker : kMarkers) {
            const QString m = QString::fromLatin1(marker);
            // A Description holding "[iTSKi]" would end the task's section early, and everything
            // after it would be lost on the next Load. The failure names the property and the
            // marker, so the user can find the text.
            if (text.contains(m))
                throw Failure(jobs::err::kTaskReservedText, QStringLiteral("Task.Save"),
                              QStringLiteral("The task ") + taskName_ + QStringLiteral(" cannot be saved because ")
                                  + where + QStringLiteral(" contains the reserved text ") + m
                                  + QStringLiteral(".  Remove it and save again."));
        }
    }
}

void Task::Save()
{
    // Writes either the run row or the definition, with the sources in the same transaction each
    // time. The id, job and sources are all fetched first, as each of them may have to be made or
    // loaded.
    GM_TRY {
        const QString id = TaskId();
        auto job = Job();
        // Read before the transaction opens: loading the sources pumps events.
        auto sources = DocSources();
        if (isInstance_) {
            RulesTransaction transaction;
            // An unset completion time is passed as an empty Variant and not as a zero date, so
            // the row of a run that has just begun has no end.
            DTask().SaveInstance(id, job->JobId(), job->StartTime(), startTime_,
                                 completeTime_.isZero() ? Variant() : Variant(completeTime_),
                                 Variant(completeCode_), throttleWaitMSecs_);
            sources->SaveAll();
            transaction.commit();
        } else {
            // The definition stays fixed while any run of the package is open. The run branch
            // above has no such test, since the package's own run is open whenever a job executes
            // this task.
            if (job->IsAnyInstanceRunning())
                throw Failure(jobs::err::kTaskSaveWhileRunning, QStringLiteral("Task.Save"),
                              jobs::err::packageRunningSaveText());
            // Comes before Serialize and the transaction: a refused text leaves the stored task
            // untouched.
            refuseMarkers();
            const QString settings = Serialize();
            RulesTransaction transaction;
            // A task without a datapage stores a null here and not an empty id; Load then leaves
            // dataPageId_ alone.
            DTask().Save(id, job->JobId(), taskName_, settings, step_, displaySrcType_, throttleWaitMSecs_,
                         dataPageId_.isEmpty() ? Variant::null() : Variant(dataPageId_));
            sources->SaveAll();
            transaction.commit();
        }
        isDirty_ = false;
    }
    GM_CATCH("Task.Save")
}

std::shared_ptr<Task> Task::Copy()
{
    // The copy goes to the end of the same job: if the highest Step is 20, it gets 21. It borrows
    // this task's crawler, client, saver and datapage objects, which is enough for saving. The
    // task returned is a second object loaded from the stored rows, so its crawler, client and
    // saver are its own and later edits do not reach the original.
    GM_TRY {
        auto copy = Task::create();
        copy->setTaskId(CGUIDGen().NewGUID());
        auto job = Job();
        copy->setJob(job);
        copy->setStep(job->Tasks()->GetMaxStep() + 1);
        copy->setClearRootFolderBeforeDownload(clearRootFolderBeforeDownload_);
        copy->setClearTableBeforeExtraction(clearTableBeforeExtraction_);
        copy->setCrawlerAgent(CrawlerAgent());
        copy->setDataPage(DataPage());
        copy->setDescription(description_);
        copy->setDisableLocalFileCopy(disableLocalFileCopy_);
        copy->setDisplaySrcType(displaySrcType_);
        copy->setDocCleanseMethod(docCleanseMethod_);
        copy->setDocCleanseParams(docCleanseParams_);
        copy->setDocCleanseMethod2(docCleanseMethod2_);
        copy->setDocCleanseParams2(docCleanseParams2_);
        copy->setInheritHttpClient(inheritHttpClient_);
        copy->setMethod(Method());
        copy->setSaveAsTemplate(SaveAsTemplate());
        copy->setSaveErrorPages(saveErrorPages_);
        copy->setTaskName(QStringLiteral("Copy of ") + taskName_);
        copy->setTaskType(taskType_);
        copy->setTemplateHttpClient(TemplateHttpClient());
        copy->setThrottleWaitMSecs(throttleWaitMSecs_);
        auto sources = DocSources();
        auto copySources = copy->DocSources();
        const qint32 n = sources->Count();
        for (qint32 i = 1; i <= n; ++i) {
            // Each source is rebuilt with a new DocSrcId. Adding the original object would put one
            // source under two tasks, and saving it would write over the original's row.
            auto from = sources->Item(Variant(i));
            auto to = std::make_shared<DocSource>();
            to->setConnStr(from->ConnStr());
            to->setDBName(from->DBName());
            to->setIncludeSubFolders(from->IncludeSubFolders());
            to->setSource(from->Source());
            to->setSourceType(from->SourceType());
            to->setDocSrcId(CGUIDGen().NewGUID());
            copySources->Add(to);
        }
        copy->Save();
        auto loaded = Task::create();
        loaded->Load(copy->TaskId());
        job->Tasks()->Add(loaded);
        return loaded;
    }
    GM_CATCH("Task.Copy")
}

void Task::Delete()
{
    // Removes the stored rows. A Tasks collection already in memory still holds the task, and a
    // later SaveAll of that job would write it again.
    GM_TRY {
        auto job = Job();
        if (job->IsAnyInstanceRunning())
            throw Failure(jobs::err::kTaskDeleteWhileRunning, QStringLiteral("Task.Delete"),
                          QStringLiteral("One or more instances of this is currently executing.  Deletion is not "
                                         "allowed during package execution.  Delete cancelled."));
        // The schema does not cascade from tasks: the task takes its sources
        // with it. Its run rows stay as history.
        const QString id = TaskId();
        RulesTransaction transaction;
        DDocSource().DeleteAll(id);
        DTask().Delete(id);
        transaction.commit();
    }
    GM_CATCH("Task.Delete")
}

QString Task::Serialize(const QString& ignoreList)
{
    // The argument has no effect: the list from xmlIgnoreList() is used for every caller.
    Q_UNUSED(ignoreList);
    GM_TRY {
        XmlSerializer serializer;
        serializer.setIgnoreList(xmlIgnoreList());
        const QString own = serializer.Serialize(*this);
        return QStringLiteral("[!TSK!]") + own + QStringLiteral("[iTSKi]") + QStringLiteral("[!CRL!]")
               + CrawlerAgent()->Serialize() + QStringLiteral("[iCRLi]") + QStringLiteral("[!HTP!]")
               + TemplateHttpClient()->Serialize() + QStringLiteral("[iHTPi]") + QStringLiteral("[!FIL!]")
               + SaveAsTemplate()->Serialize() + QStringLiteral("[iFILi]");
    }
    GM_CATCH("Task.ISerializable_Serialize")
}

void Task::Deserialize(const QString& xml)
{
    // All four texts are cut out before anything is changed. An empty section leaves its object as
    // it is, so a text without a crawler section keeps the crawler's present settings.
    GM_TRY {
        const QString crawlerText = section(xml, "[!CRL!]", "[iCRLi]");
        const QString saverText = section(xml, "[!FIL!]", "[iFILi]");
        const QString clientText = section(xml, "[!HTP!]", "[iHTPi]");
        const QString taskText = section(xml, "[!TSK!]", "[iTSKi]");
        auto crawler = CrawlerAgent();
        if (!crawlerText.isEmpty())
            crawler->Deserialize(crawlerText);
        auto saver = SaveAsTemplate();
        if (!saverText.isEmpty())
            saver->Deserialize(saverText);
        auto client = TemplateHttpClient();
        if (!clientText.isEmpty())
            client->Deserialize(clientText);
        ClientSecrets::registerAll(*client);
        if (!taskText.isEmpty()) {
            // Fills the properties listed in typeInfo() through their setters, so the setters'
            // rules hold for stored values too: a Method in lower case comes back in upper case.
            XmlSerializer serializer;
            serializer.Deserialize(*this, taskText);
        }
    }
    GM_CATCH("Task.ISerializable_Deserialize(xml)", xml)
}

// ---- run ---------------------------------------------------------------------

namespace {

// 4 x the major maximum, saturated: a maximum above a quarter of the range
// must not wrap to a negative bar length.
qint32 majorProgressMax(qint32 m)
{
    // The product is formed in 64 bits, where it cannot overflow. 100 gives 400, while 600000000
    // would give 2400000000 and is cut to 2147483647.
    const qint64 v = qint64(m) * 4;
    if (v > std::numeric_limits<qint32>::max())
        return std::numeric_limits<qint32>::max();
    if (v < std::numeric_limits<qint32>::min())
        return std::numeric_limits<qint32>::min();
    return qint32(v);
}

Task::DocPluginFactory& docPluginFactory()
{
    // One factory for the whole process, created empty on first use. Execute tests it and falls
    // back to CHTMLPlugin when it is empty.
    static Task::DocPluginFactory factory;
    return factory;
}

}  // namespace

void Task::setDocPluginFactory(DocPluginFactory factory)
{
    // Affects every task that starts extracting afterwards; a run that has already made its
    // plug-in keeps it. Passing an empty factory brings the default plug-in back.
    docPluginFactory() = std::move(factory);
}

void Task::listenToDataPage(const std::shared_ptr<::DataPage>& page)
{
    // A page that is replaced may live on elsewhere, for instance in the task it was shared with,
    // and must not go on reporting here.
    if (dataPage_ && dataPage_ != page)
        QObject::disconnect(dataPage_.get(), nullptr, this, nullptr);
    // Setting the same page again connects nothing, since a second connection would relay each
    // signal twice. The connections are direct because OnStatusChange has to bring the cancel flag
    // back before the page goes on.
    if (page && page != dataPage_) {
        connect(page.get(), &::DataPage::OnExtractionBegin, this, &Task::mvarDataPage_OnExtractionBegin,
                Qt::DirectConnection);
        connect(page.get(), &::DataPage::OnExtractionComplete, this, &Task::mvarDataPage_OnExtractionComplete,
                Qt::DirectConnection);
        connect(page.get(), &::DataPage::OnProgressChange, this, &Task::mvarDataPage_OnProgressChange,
                Qt::DirectConnection);
        connect(page.get(), &::DataPage::OnStatusChange, this, &Task::mvarDataPage_OnStatusChange,
                Qt::DirectConnection);
    }
    dataPage_ = page;
}

void Task::startAddresses(::Job& job, HttpClient& client, QStringList& addresses, QStringList& actions)
{
    // The documents queued for the run, before any link a crawl finds, and
    // the task's own static base (an inherited one is the ancestor's). A
    // form statement's action is given apart: it is read against the task's
    // own address, which the addresses give whatever the order of the rows.
    if (client.StaticRelativeUrl() && !client.IsStaticBaseInherited())
        addresses << client.StaticRelativeUrlString();
    // The run's rows must already be queued, so Execute calls this after the document list is
    // built.
    const WebForm form;
    db::Recordset rows = D_DownloadMgr().GetNonDownloadedFiles(job.JobId(), TaskId(), job.StartTime());
    while (!rows.eof() && !rows.bof()) {
        const QString uri = rows.value(QStringLiteral("uri")).toString();
        AddressSecrets::registerPassword(uri);
        // A file on disk belongs to no web site, so it gives no address that credentials could be
        // sent to.
        if (!FileSaver::isLocalPath(uri)) {
            QString rest;
            // A non-empty result means the text was a form statement, and rest then holds what
            // remains of it, the action. Otherwise the whole text is an ordinary address.
            if (form.GetFormVarXMLFromString(uri, rest).isEmpty())
                addresses << uri;
            else
                actions << rest;
        }
        rows.moveNext();
    }
}

namespace {

// Whether a client has anything that belongs to its sites alone: a user
// name or password, or a typed cookie (one not yet placed on a site).
bool hasSecrets(HttpClient& client)
{
    if (!client.UserName().isEmpty() || !client.Password().isEmpty())
        return true;
    for (const Variant& item : client.Cookies()->RawDictionary()->items()) {
        // An entry that is not a Cookie object gives a null pointer here and is passed over.
        const auto cookie = item.isObject() ? std::dynamic_pointer_cast<Cookie>(item.toObject()) : nullptr;
        if (cookie && !cookie->isPlaced())
            return true;
    }
    return false;
}

}  // namespace

QString Task::Execute(const QString& Uri, const QString& SourceText)
{
    // A task run by itself has no ancestor to inherit from. The client the run puts into this
    // variable is dropped on return, since no later task waits for it.
    std::shared_ptr<HttpClient> none;
    return Execute(Uri, SourceText, none);
}

void Task::sayStatus(const QString& status, bool& flgCancel)
{
    // The flag is handed on by reference, so after the emit it holds what the listeners decided.
    emit OnStatusChange(maskPasswords(status), flgCancel);
}

bool Task::runStatus(const QString& status)
{
    // Passing runCancel_ itself joins two ways to cancel: a listener that sets the flag during the
    // signal, and a request made earlier. Either one makes the caller's test true.
    sayStatus(status, runCancel_);
    return runCancel_;
}

void Task::endCancelledRun()
{
    // Closes the task's row with the cancelled code 5 directly, not through Save, so the sources
    // are not written again. isInstance_ goes back to false, so a later Save writes the
    // definition; wasCancelled_ remains as the trace of how the run ended.
    completeTime_ = Date::now();
    Metadata()->setCompleteTime(completeTime_);
    auto job = Job();
    DTask().SaveInstance(TaskId(), job->JobId(), job->StartTime(), startTime_, Variant(completeTime_),
                         Variant(qint32(5)), throttleWaitMSecs_);
    isInstance_ = false;
    wasCancelled_ = true;
}

// Runs in stages: open a run row, build the document list, fetch or execute according to the task
// type, extract, then write what is deferred and save the records. The returned string is empty on
// every path; results go out through signals and metadata. AncestralHttpClient is both input and
// output: settings are inherited from it, and a download or crawl replaces it with the client the
// next task should see. Exits go through finish(), a cancel by way of endCancelled() and a failure
// by way of the catch block.
QString Task::Execute(const QString& Uri, const QString& SourceText,
                      std::shared_ptr<HttpClient>& AncestralHttpClient)
{
    GM_TRY {
        if (running_)
            throw Failure(jobs::err::kAlreadyRunning, QStringLiteral("Task.Execute"),
                          QStringLiteral("This task is already running."));
        auto self = shared_from_this();  // listeners may drop the task while the run pumps
        // The rules database and the output stores stay open for the whole
        // run, not reopened for every row it records and every document it
        // extracts; every way out of Execute lets them go.
        db::HandleHold keepStoresOpen;
        const qint64 asTextBefore = db::WorkbookSession::valuesAddedAsText();
        running_ = true;
        runCancel_ = false;
        wasCancelled_ = false;
        textFile_.clear();
        std::shared_ptr<IDocPlugin> plugin;
        // Ends every way out of the run: the download manager and the
        // plug-in go, and the document file made from a passed text is
        // removed (it is only this run's copy of the caller's text).
        auto finish = [&] {
            // The run also holds the manager in a local pointer, so resetting the member may not
            // destroy it at once; the disconnect makes sure nothing more is relayed from it.
            if (downloadMgr_)
                QObject::disconnect(downloadMgr_.get(), nullptr, this, nullptr);
            downloadMgr_.reset();
            plugin.reset();
            if (!textFile_.isEmpty()) {
                QFile::remove(textFile_);
                textFile_.clear();
            }
            // Cleared last, so while the cleanup goes on a second Execute is still refused.
            running_ = false;
        };
        // A document counts as done in the run record only once the write
        // holding its rows is on disk: a workbook's committed rows may wait
        // in memory between the hold's writes, and their documents' marks
        // wait with them (in order; cleared once written).
        std::vector<std::shared_ptr<MetaDoc>> unmarked;
        auto markWritten = [&] {
            // Saved in the order in which the documents were extracted. The list is emptied after
            // the loop, so a failing save leaves the entries for the failure path to try again.
            for (const auto& meta : unmarked)
                meta->SaveToMetabase();
            unmarked.clear();
        };
        // Ends the hold, writing what it deferred; when that write fails,
        // the documents waiting for it are never marked.
        auto writeHeld = [&] {
            try {
                keepStoresOpen.release();
            } catch (...) {
                // The failure path calls writeHeld() and then markWritten() once more. The emptied
                // list is what keeps it from marking documents whose rows did not reach the disk.
                unmarked.clear();
                throw;
            }
        };
        // A run cancelled midway makes its last write before it ends: a
        // write that fails is the run's failure, and the documents it held
        // stay unmarked. Then it closes its row as cancelled.
        auto endCancelled = [&] {
            // The order matters: first the rows, then the marks that vouch for them, and then the
            // run row. A failure in the first step leaves the cancel path and is handled by the
            // catch block as the run's failure.
            writeHeld();
            {
                // Gathers the marks into one commit, made when the block ends.
                RulesTransaction marks(RulesTransaction::Mode::CommitOnExit);
                markWritten();
            }
            endCancelledRun();
            finish();
            return QString();
        };
        try {
            // Start.
            docs_.reset();
            // Dropped so that Metadata() below makes a new object. startTime_ is set in between
            // because Metadata() copies it.
            metadata_.reset();
            startTime_ = Date::now();
            completeTime_ = Date();
            auto meta = Metadata();
            meta->setStartTime(startTime_);
            auto job = Job();
            meta->setMetaJob(job->Metadata());
            // Set before Save, which then opens the run row. As a definition the save would be
            // refused, because the package's own run is open when a job executes this task.
            isInstance_ = true;
            Save();

            // A disabled task does no work but still goes through the completion below, so the run
            // has a record of it with a start and an end.
            if (!isDisabled_) {
                // Documents of the run.
                QString uri = Uri;
                // Either parameter takes the place of the task's own sources, so both together
                // would leave it unclear which one to read.
                if (!uri.isEmpty() && !SourceText.isEmpty())
                    throw Failure(jobs::err::kTaskUriAndText, QStringLiteral("Task.Execute"),
                                  QStringLiteral("Both the URI and the SourceText Parameters were specified.  "
                                                 "Please choose only one or the other, or neither."));
                if (!SourceText.isEmpty()) {
                    // A passed text is written to a file of its own and then treated as an
                    // address, so the rest of the run needs no special case. The new id in the
                    // name keeps runs in the same folder apart.
                    const QString folder = FileSaver::StringFileCreateFolder();
                    QString path = QDir::cleanPath(folder);
                    if (!path.endsWith(QLatin1Char('/')))
                        path += QLatin1Char('/');
                    path += CGUIDGen().NewGUID() + QStringLiteral(".txt");
                    // The page is held as UTF-8 after its byte-order mark,
                    // which the reader takes: a page costs its own size. One
                    // the reader would not take (html::fileSizeCap) is
                    // refused here with the page limit's own sentence.
                    QByteArray bytes("\xEF\xBB\xBF", 3);
                    bytes.append(SourceText.toUtf8());
                    // The size includes the three bytes of the mark, so with a cap of 1000 bytes
                    // the text itself may take 997. The test comes before the file is created, and
                    // a refusal leaves nothing on disk.
                    if (bytes.size() > html::fileSizeCap())
                        throw http::bodyLimitFailure(html::fileSizeCap());
                    QFile file(path);
                    const auto fileError = [&] {
                        return Failure(75, QStringLiteral("Task.Execute"),
                                       QStringLiteral("Path/File access error (") + path + QStringLiteral("): ")
                                           + file.errorString());
                    };
                    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                        throw fileError();
                    // Remembered once the file is open: from here on finish() removes it, even
                    // when the write below fails halfway. Before that there is no file of this run
                    // to remove.
                    textFile_ = path;
                    // A short count, as on a full disk, is a failure too; otherwise the run would
                    // extract from a page that was cut off.
                    if (file.write(bytes) != bytes.size())
                        throw fileError();
                    file.close();
                    uri = path;
                }
                if (!uri.isEmpty()) {
                    // A source for this run alone. It is not added to DocSources(), so the stored
                    // list of the task stays as it is.
                    auto source = std::make_shared<DocSource>();
                    source->setTask(self);
                    source->setSourceType(DocSource::path);
                    source->setSource(uri);
                    source->setIncludeSubFolders(false);
                    source->BuildDocTableFromURIList();
                } else if (taskType_ == CrawlOnly || taskType_ == DownloadOnly || taskType_ == DownloadAndExtract) {
                    // The three types that work on documents queue them here. The SQL and command
                    // line types read their sources directly when they run.
                    DocSources()->CreateDocList(job->JobId(), TaskId(), job->StartTime());
                }
                if (clearRootFolderBeforeDownload_) {
                    auto saver = SaveAsTemplate();
                    try {
                        saver->ClearRootFolder();
                    } catch (...) {
                        // The failure is turned into one with advice for the user, under one
                        // number for both cases below.
                        const Failure failure = errors::currentExceptionAsFailure(QStringLiteral("Task.Execute"));
                        const QString why = errors::raisedDescription(failure);
                        const QString advice = QStringLiteral(
                            "uncheck the 'Delete all files and folders in the root folder each time this task starts' "
                            "checkbox on the Download Path dialog and use a [DATETIME], [PKGTIME], or similar prefix "
                            "to the Package Folder as a way of versioning the package.");
                        // A root the saver refuses to empty was kept on purpose:
                        // its reason is what the user needs, and nothing in it
                        // is for deleting by hand.
                        if (failure.number() == FileSaver::kClearRefused)
                            throw Failure(jobs::err::kTaskRootNotCleared, QString(),
                                          why
                                              + QStringLiteral("  Choose another root folder, or ")
                                              + advice);
                        const auto root = saver->RootFolder();
                        throw Failure(
                            jobs::err::kTaskRootNotCleared, QString(),
                            QStringLiteral("Could not delete all files and folders in the root directory (")
                                + (root ? root->ToString() : QString()) + QStringLiteral("): ") + why
                                + (why.endsWith(u'.') ? QString() : QStringLiteral("."))
                                + QStringLiteral(
                                    "  One or more files or folders in it may be protected from deletion (a folder "
                                    "without write permission, a read-only file system).  Try deleting the folder's "
                                    "contents yourself.  If the problem persists, ")
                                + advice);
                    }
                }

                // Work.
                downloadMgr_ = IDownloadManager::create();
                // Connected directly, because the manager reads the cancel flag as soon as its
                // status signal returns.
                connect(downloadMgr_.get(), &IDownloadManager::OnProgressChange, this,
                        &Task::oDownloadMgr_OnProgressChange, Qt::DirectConnection);
                connect(downloadMgr_.get(), &IDownloadManager::OnStatusChange, this,
                        &Task::oDownloadMgr_OnStatusChange, Qt::DirectConnection);
                emit OnAllDownloadsBegin();
                jobs::yieldOnce();
                // The run fetches through a copy of the task's client: what
                // it inherits and collects is the run's, never stored with
                // the task. Its credentials and typed cookies belong to the
                // sites the task starts from.
                auto runClient = TemplateHttpClient()->cloneClient();
                ClientSecrets::registerAll(*runClient);
                // Asked before InheritFrom, so that it tells whether this task brings secrets of
                // its own; what the ancestor passes on must not set off the message below.
                const bool ownSecrets = hasSecrets(*runClient);
                // Inherited first: the addresses that give the sites may be
                // relative to the address the ancestor's task started from.
                if (inheritHttpClient_ && AncestralHttpClient)
                    runClient->InheritFrom(*AncestralHttpClient);
                if (taskType_ == CrawlOnly || taskType_ == DownloadOnly || taskType_ == DownloadAndExtract) {
                    QStringList addresses;
                    QStringList actions;
                    // Reads the queued rows, so the documents must have been listed above. Form
                    // actions come back in their own list because they are read against the task's
                    // own address.
                    startAddresses(*job, *runClient, addresses, actions);
                    runClient->setOwnSites(addresses, actions);
                    // Every agent and clone of the run keeps these sites, so
                    // none at all means the secrets go nowhere.
                    if (runClient->OwnSites().isEmpty() && ownSecrets)
                        DictionaryUtils::Trace(taskName_ + QStringLiteral(": the task's password and cookies are sent "
                                                                          "to no site: none of its start addresses "
                                                                          "is a web address"),
                                               QStringLiteral("Task"));
                }
                // A saver set from outside, as Copy does, may still point to another task. It is
                // tied to this one before the manager gets it.
                SaveAsTemplate()->setTask(AsDownloadTask());
                auto mgr = downloadMgr_;
                switch (taskType_) {
                case DownloadOnly:
                case DownloadAndExtract:
                    if (!disableLocalFileCopy_) {
                        // The manager gets a pointer of its own, so runClient still names the
                        // run's client when the document opener takes it below.
                        auto client = runClient;
                        // Replaces the caller's pointer, and through Job::Execute this client
                        // reaches the next task of the package.
                        AncestralHttpClient = mgr->DownloadDocs(job->JobId(), TaskId(), job->StartTime(),
                                                                SaveAsTemplate(), client, Method(), saveErrorPages_);
                    } else {
                        // Nothing is fetched here; the documents are read from their addresses
                        // during extraction. The caller's client stays as it was.
                        mgr->DontDownloadDocs(job->JobId(), TaskId(), job->StartTime());
                    }
                    jobs::yieldOnce();
                    emit OnAllDownloadsComplete();
                    emit OnExtractionBegin();
                    emit OnExtractionComplete();
                    break;
                case CrawlOnly: {
                    auto client = runClient;
                    // A crawl hands its resulting client on to the next task in the same way as a
                    // download.
                    AncestralHttpClient = mgr->CrawlDocs(AsDownloadTask(), client, SaveAsTemplate());
                    jobs::yieldOnce();
                    emit OnAllDownloadsComplete();
                    break;
                }
                case SQLStatement:
                    DoSQLTask();
                    break;
                case CmdLine:
                    DoCmdLineTask();
                    // DoCmdLineTask returns early on a cancel without a failure, so the flag has
                    // to be read here to close the run as cancelled.
                    if (runCancel_)
                        return endCancelled();
                    break;
                default:
                    break;
                }

                // Extraction.
                if (taskType_ == DownloadAndExtract && !dataPageId_.isEmpty()) {
                    auto page = DataPage();
                    // Cancel can be taken before the database is made and again before the old
                    // data is deleted, so a listener can still save the existing rows at that
                    // point.
                    if (runStatus(QStringLiteral("Creating Database")))
                        return endCancelled();
                    page->CreateDB(false);
                    if (clearTableBeforeExtraction_) {
                        if (runStatus(QStringLiteral("Deleting Existing Data...")))
                            return endCancelled();
                        page->DeleteExistingTableData();
                    }
                    emit OnExtractionBegin();
                    // The factory is read when the extraction starts. The reference avoids copying
                    // the function for the test and the call.
                    if (const auto& make = docPluginFactory())
                        plugin = make();
                    else
                        plugin = CHTMLPlugin::create();
                    // A document read from its address (the local copy off)
                    // is fetched as the task's own requests are: with its
                    // sites, credentials and cookies.
                    if (const auto html = std::dynamic_pointer_cast<CHTMLPlugin>(plugin)) {
                        // The lambda keeps its own shared pointer, so the client lives as long as
                        // the plug-in may still open documents with it.
                        const std::shared_ptr<HttpClient> through = runClient;
                        html->setDocumentOpener(
                            [through](const QString& address) { return DocHandle::open(address, through); });
                    }
                    // The documents share what the extraction opens (the
                    // output connections, the rules-catalog test, the column
                    // lists) for as long as they run; every way out lets it go.
                    struct KeptStores {
                        // The page is held by this object's own pointer: if a handler gives the
                        // task another datapage during the run, the page that was told to keep its
                        // stores open is still the one told to let go.
                        std::shared_ptr<::DataPage> page;
                        ~KeptStores() { page->keepStoresOpen(false); }
                    } keptStores{page};
                    // The releasing object exists already, so a failure inside this call is undone
                    // as well.
                    page->keepStoresOpen(true);
                    // The first read of the list in this run, made after the download so that it
                    // shows what the run fetched. The count is taken once, before the loop.
                    auto docs = Docs();
                    const qint32 n = docs->Count();
                    for (qint32 i = 1; i <= n; ++i) {
                        auto doc = docs->Item(Variant(i));
                        // The page is given its document before the text is read and extracted.
                        page->setDoc(doc);
                        jobs::yieldOnce();
                        // A document that cannot be read (an error status, a
                        // refused password, a network failure, an address
                        // that does not read) fails its own row with the
                        // reason; the run goes on to the next document.
                        QString text;
                        try {
                            text = doc->GetSrcText(*plugin);
                        } catch (const Failure& failure) {
                            // Two kinds of failure are the document's own fault and cost that
                            // document alone; any other number ends the run.
                            if (failure.number() != design::err::kOpenFailed
                                && failure.number() != design::err::kOpenTimeout)
                                throw;
                            // The reason goes to the trace and into the document's row, so it is
                            // masked once before both.
                            const QString reason = maskPasswords(errors::raisedDescription(failure));
                            DictionaryUtils::Trace(taskName_ + QStringLiteral(": ") + reason, QStringLiteral("Task"));
                            D_DownloadMgr().SetDocUnreadable(job->JobId(), TaskId(), job->StartTime(), doc->DocId(),
                                                             reason);
                            // The same status is raised for a failed document as for a finished
                            // one, so a listener gets a chance to cancel after either.
                            if (runStatus(QStringLiteral("Datapage Extraction Complete")))
                                return endCancelled();
                            continue;
                        }
                        // Added before the extraction, so a document whose rows are lost below
                        // still has its record saved at the end. One that could not be read does
                        // not get this far.
                        Metadata()->MetaDocs()->Add(doc->Metadata(), Metadata());
                        {
                            // A document's rules rows (its run errors and its
                            // record) reach the disk in one commit when it is
                            // done, not one per statement; a failure keeps
                            // what was written, as before.
                            RulesTransaction document(RulesTransaction::Mode::CommitOnExit);
                            try {
                                page->Extract(text, false);
                            } catch (const Failure& failure) {
                                // A store the server dropped and that could
                                // not be opened again (tried again once)
                                // loses this document only: it is said, its
                                // record counts no rows, and the run goes on.
                                if (!page->StoreLost())
                                    throw;
                                DictionaryUtils::Trace(taskName_ + QStringLiteral(": ") +
                                                           maskPasswords(doc->SourceUri()) +
                                                           QStringLiteral(" was not stored: ") +
                                                           maskPasswords(errors::raisedDescription(failure)),
                                                       QStringLiteral("Task"));
                                if (runStatus(QStringLiteral("Datapage Extraction Complete")))
                                    return endCancelled();
                                // Goes on without adding the document to the unmarked list, so it
                                // is not marked through that list as one whose rows are waiting
                                // for the disk.
                                continue;
                            }
                            unmarked.push_back(doc->Metadata());
                            // The marks wait until the hold reports its committed rows as written.
                            // If the rows of documents 1 and 2 are still in memory and the write
                            // after document 3 brings all to disk, the three are marked then, in
                            // that order.
                            if (keepStoresOpen.committedRowsWritten())
                                markWritten();
                        }
                        // Reached after the document's transaction has ended, so a cancel here
                        // finds its rules rows already committed.
                        if (runStatus(QStringLiteral("Datapage Extraction Complete")))
                            return endCancelled();
                    }
                }
            }

            // Completion. The output stores' deferred writes are done first:
            // a workbook that cannot be written fails the run, and the
            // documents whose rows it held are never marked done. Once
            // written, every document is saved below.
            writeHeld();
            // No marks are needed from this list any more, because SaveAll below saves the records
            // of the same documents.
            unmarked.clear();
            // What went in as text under a user's column of numbers or
            // dates (each write's notes say where) is said once for the run.
            if (const qint64 asText = db::WorkbookSession::valuesAddedAsText() - asTextBefore; asText > 0)
                DictionaryUtils::Trace(taskName_ + QStringLiteral(": %1 of the values written went in as text under a "
                                                                  "column of numbers or dates.")
                                                       .arg(asText),
                                       QStringLiteral("Task"));
            emit OnExtractionComplete();
            completeTime_ = Date::now();
            Metadata()->setCompleteTime(completeTime_);
            {
                // The task's record and those of its documents go out in one commit when the block
                // ends, and the completion signal follows, so a listener can already read them.
                RulesTransaction records(RulesTransaction::Mode::CommitOnExit);
                Metadata()->SaveToMetabase();
                Metadata()->MetaDocs()->SaveAll();
            }
            emit OnExecuteComplete();
            // Put back after the records are saved; from now on Save writes the definition again.
            isInstance_ = false;
            finish();
            return QString();
        } catch (...) {
            // The failure in flight becomes the module's current one before
            // it is preserved: a failure swallowed earlier (an absent key
            // probed with Item) would otherwise be preserved in its place.
            errors::ExceptionHandler::setCurrentFailure(
                errors::currentExceptionAsFailure(QStringLiteral("Task.Execute")));
            errors::ExceptionHandler::ErrPreserve();
            try {
                // The rows of the documents done before the failure are
                // written now, and only then are those documents marked.
                writeHeld();
                // Opened after writeHeld() has succeeded. When that call throws, this line is not
                // reached and the documents stay unmarked.
                RulesTransaction marks(RulesTransaction::Mode::CommitOnExit);
                markWritten();
            } catch (...) {
                // The run's own failure is the one reported.
            }
            try {
                completeTime_ = Date::now();
                // The member is tested directly, because a failure may come before the run's
                // metadata exists, and Metadata() would create an object just to be closed.
                if (metadata_)
                    metadata_->setCompleteTime(completeTime_);
                emit OnExecuteComplete();
            } catch (...) {
                // The run's own failure is the one reported.
            }
            isInstance_ = false;
            finish();
            // Comes after the signal and the cleanup, since both may run code that replaces the
            // current failure. The bare throw then passes on the original exception.
            errors::ExceptionHandler::ErrRestore();
            throw;
        }
    }
    GM_CATCH("Task.Execute(URI,SourceText)", Uri, SourceText)
}

void Task::DoSQLTask()
{
    // Each source is a script with its own connection string, run in the order of the collection.
    // The first failure ends the task, and the sources after it are not run.
    GM_TRY {
        auto sources = DocSources();
        for (const auto& source : sources->members()) {
            // A new connection for each source, because two sources may name different databases.
            db::Connection connection;
            connection.open(source->DatabaseConnStr());
            connection.executeScript(source->Source());
            connection.close();
        }
    }
    GM_CATCH("Task.DoSQLTask")
}

void Task::DoCmdLineTask()
{
    // The command lines run one after another, each waited for. A command that fails or does not
    // start is reported as a status and the next one still runs; only a cancel stops the list.
    GM_TRY {
        auto sources = DocSources();
        for (const auto& source : sources->members()) {
            // Catches a cancel that was given between two commands or before the first.
            if (runCancel_)
                return;
            const QString commandLine = source->Source();
            const process::ProcessResult result =
                ComputerName::RunAndWait(commandLine, [this] { return runCancel_; });
            // The command is run as written; the masked text is used for the trace and the status.
            const QString shown = maskCommandLinePasswords(commandLine);
            QString status;
            switch (result.outcome) {
            case process::ProcessResult::Outcome::Exited:
                // An exit code other than 0 is no failure of the task. The listener sees it in the
                // text, for instance "Command line finished with exit code 2".
                status = QStringLiteral("Command line finished with exit code ") + QString::number(result.exitCode)
                         + QStringLiteral(": ") + shown;
                break;
            case process::ProcessResult::Outcome::Crashed:
                status = QStringLiteral("Command line ended abnormally: ") + shown;
                break;
            case process::ProcessResult::Outcome::FailedToStart:
                status = QStringLiteral("Command line could not be started (") + result.errorText
                         + QStringLiteral("): ") + shown;
                break;
            // What remains is a command that did not end by itself, as when the run was cancelled.
            default:
                status = QStringLiteral("Command line was stopped: ") + shown;
                break;
            }
            DictionaryUtils::Trace(taskName_ + QStringLiteral(": ") + status, QStringLiteral("Task"));
            // Returning is enough: runCancel_ stays set, and Execute reads it right after this
            // method.
            if (runStatus(status))
                return;
        }
    }
    GM_CATCH("Task.DoCmdLineTask")
}

void Task::mvarDataPage_OnExtractionBegin()
{
    // The page's signals are passed on under the task's own names, so a job needs to listen to the
    // task alone.
    GM_TRY {
        emit OnDatapageExtractBegin();
    }
    GM_CATCH("Task.mvarDataPage_OnExtractionBegin")
}

void Task::mvarDataPage_OnExtractionComplete()
{
    // Downloads fill a quarter of the major bar and extraction the rest. With 10 documents the bar
    // is 40 long: ten download steps of 1 make 10, and ten finished extractions of 3 make the
    // other 30.
    GM_TRY {
        emit OnDatapageExtractComplete();
        emit OnMajorProgressChange(3, majorProgressMax(majorProgressMax_));
    }
    GM_CATCH("Task.mvarDataPage_OnExtractionComplete")
}

void Task::mvarDataPage_OnProgressChange(qint32 ChangeAmount, qint32 ProgressMax)
{
    // A page's inner progress moves the minor bar; the major one moves when the extraction of a
    // document is complete.
    GM_TRY {
        emit OnMinorProgressChange(ChangeAmount, ProgressMax);
    }
    GM_CATCH("Task.mvarDataPage_OnProgressChange(ChangeAmount,ProgressMax)", ChangeAmount, ProgressMax)
}

void Task::mvarDataPage_OnStatusChange(const QString& CurrentStatus, bool& flgCancel)
{
    GM_TRY {
        sayStatus(CurrentStatus, flgCancel);
        // Only this task's own run is stopped: a datapage shared with
        // another task (Copy shares it) is not cancelled by a flag left
        // over from this task's last, cancelled run.
        if (running_ && runCancel_)
            flgCancel = true;
    }
    GM_CATCH("Task.mvarDataPage_OnStatusChange(CurrentStatus,flgCancel)", CurrentStatus, flgCancel)
}

void Task::oDownloadMgr_OnProgressChange(qint32 ChangeAmount, qint32 ProgressMax)
{
    // The maximum is kept because the page's completion signal brings none, and both kinds of step
    // have to be measured against the same bar.
    GM_TRY {
        majorProgressMax_ = ProgressMax;
        emit OnMinorProgressChange(ChangeAmount, ProgressMax);
        emit OnMajorProgressChange(ChangeAmount, majorProgressMax(majorProgressMax_));
    }
    GM_CATCH("Task.oDownloadMgr_OnProgressChange(ChangeAmount,ProgressMax)", ChangeAmount, ProgressMax)
}

void Task::oDownloadMgr_OnStatusChange(const QString& Status, bool& flgCancel)
{
    // A listener's answer goes straight into the manager's flag. A cancel requested on the task
    // itself is added afterwards, so the manager stops for either.
    GM_TRY {
        sayStatus(Status, flgCancel);
        if (running_ && runCancel_)
            flgCancel = true;
    }
    GM_CATCH("Task.oDownloadMgr_OnStatusChange(Status,flgCancel)", Status, flgCancel)
}
