/*
 * Loads, saves and validates a datapage, creates and drops its database, and runs its extraction
 * over a document. Its dataset collections are read from the rules database on first use and then
 * kept. Extract guards against a second run and hands a slice of the text to run, which lets the
 * root dataset with the nearest initialization string consume text from the front until none
 * matches. Rows go through an ExtractionRun, which can ask for the document to be repeated, and
 * the outcome is left in members and told by signals. Events are let run between datasets, so
 * listeners can call Stop or release the datapage midway.
 */
#include "shared/model/DataPage.h"

#include "platform/data/WorkbookSession.h"

#include "errors/ExceptionHandler.h"
#include "shared/metabase/IDoc.h"
#include "shared/model/Entities.h"
#include "shared/model/Entity.h"
#include "shared/model/ModelErrors.h"
#include "shared/model/ExtractionRun.h"
#include "shared/model/TextSearch.h"
#include "shared/metabase/MetaDoc.h"
#include "shared/metabase/MetaEntity.h"
#include "platform/runtime/MaskPasswords.h"
#include "platform/pump/EventPump.h"
#include <QMetaMethod>
#include <optional>
#include "shared/model/Tbl.h"
#include "shared/rulesdb/Database.h"
#include "shared/rulesdb/D_DataPage.h"
#include "shared/text/CGUIDGen.h"

DataPage::DataPage() = default;

DataPage::~DataPage() = default;

QString DataPage::typeName() const { return QStringLiteral("DataPage"); }

std::shared_ptr<DataPage> DataPage::create()
{
    auto page = std::shared_ptr<DataPage>(new DataPage());
    GM_TRY {
        page->id_ = CGUIDGen().NewGUID();
        page->dateCreated_ = Date::now();
        page->dateModified_ = Date::now();
    } GM_CATCH("DataPage.Class_Initialize")
    return page;
}

// Needs a datapage owned by a shared_ptr, because the collection is linked to it through
// shared_from_this.
std::shared_ptr<::Entities> DataPage::loadCollection(bool roots)
{
    D_DataPage dao;
    db::Recordset rows = roots ? dao.GetRootEntities(id_) : dao.GetEntities(id_);
    auto collection = std::make_shared<::Entities>();
    collection->setDataPage(shared_from_this());
    // The collection is in place before its members load: a failure leaves
    // the members added so far, and later reads return that partial collection.
    if (roots)
        rootEntities_ = collection;
    else
        entities_ = collection;
    if (rows.recordCount() > 0) {
        for (rows.moveFirst(); !rows.eof(); rows.moveNext()) {
            auto entity = Entity::create();
            // The row only supplies the id; each dataset reads its own data by it.
            entity->Load(rows.value(QStringLiteral("E_Id")).toString());
            collection->Add(entity);
        }
    }
    return collection;
}

std::shared_ptr<::Entities> DataPage::Entities()
{
    GM_TRY {
        if (!entities_)
            loadCollection(false);
        return entities_;
    } GM_CATCH("DataPage.Entities")
}

void DataPage::setEntities(const std::shared_ptr<::Entities>& vData)
{
    entities_ = vData;
    isDirty_ = true;
}

std::shared_ptr<::Entities> DataPage::RootEntities()
{
    GM_TRY {
        if (!rootEntities_)
            SetRootEntitiesFromDB();
        return rootEntities_;
    } GM_CATCH("DataPage.RootEntities")
}

// Reads the root datasets again even when they are already loaded and puts a new collection in
// place; a caller holding the former one keeps that one.
void DataPage::SetRootEntitiesFromDB()
{
    GM_TRY {
        loadCollection(true);
    } GM_CATCH("DataPage.SetRootEntitiesFromDB")
}

// The dirty flag is cleared only after the store call returns, so a failed save leaves the
// datapage marked as changed.
bool DataPage::Save()
{
    GM_TRY {
        D_DataPage().Save(id_, displayName_, description_, dbName_, dateCreated_, Date::now());
        isDirty_ = false;
        return true;
    } GM_CATCH("DataPage.Save")
}

// Exactly one row must match the id. A null column leaves the member as it was, so loading into a
// used object can keep earlier values.
bool DataPage::Load(const QString& Id)
{
    GM_TRY {
        db::Recordset rs = D_DataPage().Selectx(Id);
        if (rs.recordCount() == 0)
            throw Failure(model::err::kDataPageNotFound, QStringLiteral("DataPage.Load"),
                          QStringLiteral("The specified Datapage Id does not exist."));
        if (rs.recordCount() > 1)
            throw Failure(model::err::kDataPageDuplicate, QStringLiteral("Datapage.Load"),
                          QStringLiteral("Data consistency error within the database.  There is more than one "
                                         "DataPage with that ID."));
        rs.moveFirst();
        Variant v;
        if (!(v = rs.value(QStringLiteral("DP_Id"))).isNull())
            id_ = v.toString();
        if (!(v = rs.value(QStringLiteral("DisplayName"))).isNull())
            displayName_ = v.toString();
        if (!(v = rs.value(QStringLiteral("Description"))).isNull())
            description_ = v.toString();
        if (!(v = rs.value(QStringLiteral("DBName"))).isNull())
            dbName_ = v.toString();
        if (!(v = rs.value(QStringLiteral("DateCreated"))).isNull())
            dateCreated_ = v.toDate();
        if (!(v = rs.value(QStringLiteral("DateModified"))).isNull())
            dateModified_ = v.toDate();
        isDirty_ = false;
        return true;
    } GM_CATCH("DataPage.Load(Id)", Id)
}

// Like the setters below, it marks the datapage dirty without comparing, even when the value is
// the same.
void DataPage::setDescription(const Variant& vData)
{
    description_ = vData;
    isDirty_ = true;
}

void DataPage::setDisplayName(const QString& vData)
{
    displayName_ = vData;
    isDirty_ = true;
}

void DataPage::setDBName(const QString& vData)
{
    dbName_ = vData;
    isDirty_ = true;
}

void DataPage::setDocType(const QString& vData)
{
    docType_ = vData;
    isDirty_ = true;
}

void DataPage::setId(const QString& vData)
{
    id_ = vData;
    isDirty_ = true;
}

// The root datasets are reread first, so the tables follow what the rules database holds. Without
// OverrideConnStr no database is created and the result is empty, but the tables are still made.
QString DataPage::CreateDB(bool UseTmpTbls, const QString& OverrideConnStr, const QString& OverrideDBName,
                           const QString& UniqueTblPrefix)
{
    // Holds the datapage until the method ends, even if its last outside owner lets go meanwhile;
    // the lock is null when no shared_ptr owns it.
    const auto self = weak_from_this().lock();
    GM_TRY {
        const QString dbName = OverrideDBName.isEmpty() ? dbName_ : OverrideDBName;
        QString result;
        if (!OverrideConnStr.isEmpty()) {
            Database database;
            // The catalog is checked before Create runs, so a refusal comes before anything is
            // created there.
            Tbl::refuseRulesCatalog(database.ChangeDefaultDB(OverrideConnStr, dbName),
                                    QStringLiteral("DataPage.CreateDB"));
            result = database.Create(OverrideConnStr, dbName);
        }
        SetRootEntitiesFromDB();
        const auto roots = rootEntities_;
        for (const auto& entity : *roots)
            entity->CreateTable(UseTmpTbls, OverrideConnStr, dbName, UniqueTblPrefix);
        if (UseTmpTbls)
            tmpTableRoots_ = roots;
        return result;
    } GM_CATCH("DataPage.CreateDB(UseTmpTbls,OverrideConnStr,OverrideDBName,UniqueTblPrefix)", UseTmpTbls,
               OverrideConnStr, OverrideDBName, UniqueTblPrefix)
}

// Checks the cheap conditions first, at least one dataset and an id, then lets each root dataset
// validate itself. The first failure ends the check.
void DataPage::Validate()
{
    const auto self = weak_from_this().lock();
    GM_TRY {
        if (Entities()->Count() < 1)
            throw Failure(model::err::kNoDatasets, QStringLiteral("Datapage.Validate"),
                          QStringLiteral("The datapage ") + displayName_ +
                              QStringLiteral(" does not have a dataset associated with it."));
        if (id_.isEmpty())
            throw Failure(model::err::kEmptyDatapageId, QStringLiteral("Datapage.Validate"),
                          QStringLiteral("The datapage ") + displayName_ + QStringLiteral(" does not have an Id."));
        const auto roots = RootEntities();
        for (const auto& entity : *roots)
            entity->Validate();
    } GM_CATCH("DataPage.Validate")
}

void DataPage::DropDB(const QString& DBConnStr, const QString& OverrideDBName)
{
    GM_TRY {
        Database().Drop(DBConnStr, OverrideDBName.isEmpty() ? dbName_ : OverrideDBName);
    } GM_CATCH("DataPage.DropDB(DBConnStr,OverrideDBName)", DBConnStr, OverrideDBName)
}

// Goes through all datasets of the datapage, not only the roots, by 1-based position.
void DataPage::DeleteExistingTableData()
{
    const auto self = weak_from_this().lock();
    GM_TRY {
        const auto all = Entities();
        const qint32 count = all->Count();
        for (qint32 i = 1; i <= count; ++i)
            all->Item(Variant(i))->DeleteExistingTableData();
    } GM_CATCH("DataPage.DeleteExistingTableData")
}

// ---- The extraction run ----

namespace {

// Where each root dataset's initialization string next occurs. The text only
// ever loses characters at its front, so a remembered hit at or after the
// new start, or "none from an earlier start on", still holds; only a hit
// that the start passed is searched again.
class NextHits {
public:
    // The -2 marks an entry as never searched, so the first call of first searches for every
    // dataset.
    explicit NextHits(const Entities& roots)
    {
        for (const auto& e : roots)
            entries_.push_back({e, -1, -2});
    }

    // Returns the dataset whose hit lies nearest the start, or null when none is left. With the
    // start at 100 and hits at 150 and 120, the second wins; once the start reaches 130, only that
    // one is searched again. On equal hits the dataset earlier in the collection wins, as the
    // comparison is strict.
    std::shared_ptr<Entity> first(const TextSlice& text)
    {
        const QStringView all(text.buffer());
        const qsizetype start = text.begin();
        std::shared_ptr<Entity> found;
        qsizetype best = -1;
        for (auto& entry : entries_) {
            const bool valid = entry.searchedFrom >= -1 &&
                               (entry.hit >= start || (entry.hit < 0 && entry.searchedFrom <= start));
            if (!valid) {
                // The search sees only the text from start on, so its result is moved back to a
                // position in the whole buffer, where it stays comparable as the front is cut
                // away.
                const qsizetype at = entry.entity->findInitString(all.mid(start));
                entry.hit = at < 0 ? -1 : start + at;
                entry.searchedFrom = start;
            }
            if (entry.hit >= 0 && (best < 0 || entry.hit < best)) {
                best = entry.hit;
                found = entry.entity;
            }
        }
        return found;
    }

private:
    struct Entry {
        std::shared_ptr<Entity> entity;
        qsizetype hit;           // absolute position of the next occurrence; -1 none
        qsizetype searchedFrom;  // absolute start of the search that found it; -2 never searched
    };
    std::vector<Entry> entries_;
};

}  // namespace

// The run passes this datapage to each dataset's Extract, and the actions reported here go on
// unchanged to the listeners.
void DataPage::entityParserAction(const QString& EntityName, const QString& AttribName, TokenTypeEnum TokenType,
                                  qint32 StartIndex, const QString& TokenValue, const TextSlice& SourceText,
                                  const QString& message)
{
    GM_TRY {
        // Emitting without receivers costs less than asking for them first.
        emit OnParserAction(EntityName, AttribName, TokenType, StartIndex, TokenValue, SourceText, message);
    } GM_CATCH("DataPage.currentlyExtractingEnt_OnParserAction(EntityName,AttribName,TokenType,"
               "StartIndex,TokenValue,Message)",
               EntityName, AttribName, qint32(TokenType), StartIndex, TokenValue, message)
}

// With a kept run, successive documents share one ExtractionRun instead of each making its own.
// Asking twice keeps the existing one. The run method holds a reference to it while working, so
// release it only between documents.
void DataPage::keepStoresOpen(bool keep)
{
    if (!keep) {
        keptRun_.reset();
        return;
    }
    if (!keptRun_) {
        keptRun_ = std::make_unique<ExtractionRun>();
        keptRun_->keepBetweenDocuments();
    }
}

// Ignored when nothing is running, so an early call cannot stop the next extraction. The run
// notices the request at its next check, not at once.
void DataPage::Stop()
{
    if (extracting_)
        stopRequested_ = true;
}

db::Recordset DataPage::Extract(QString& SrcHTML, bool UseTmpTbls, const db::Recordset& StaticColumns,
                                const Variant& OverrideDBConnStr, const Variant& UniqueTblPrefix)
{
    Q_UNUSED(StaticColumns);
    // Events handled during a run can call in here again. This throws before the Reset below
    // exists, so the running extraction keeps its flag.
    if (extracting_)
        throw Failure(model::err::kExtractionRunning, QStringLiteral("DataPage.Extract"),
                      QStringLiteral("An extraction is already running for this datapage."));
    const auto self = weak_from_this().lock();  // listeners may release the datapage
    extracting_ = true;
    // Clears the run's state on every way out. It is declared after self and so destroyed before
    // it, while the datapage still exists.
    struct Reset {
        DataPage* p;
        ~Reset()
        {
            p->extracting_ = false;
            p->stopRequested_ = false;
            p->currentlyExtractingEnt_.reset();
        }
    } reset{this};
    TextSlice text(SrcHTML);
    // The caller's string is rewritten only when text was consumed, which spares a copy of an
    // untouched document.
    auto writeBack = [&] {
        if (text.begin() != 0 || text.length() != SrcHTML.size())
            SrcHTML = text.toString();
    };
    GM_TRY {
        try {
            run(text, UseTmpTbls, OverrideDBConnStr.isEmpty() ? QString() : OverrideDBConnStr.toString(),
                UniqueTblPrefix.isEmpty() ? QString() : UniqueTblPrefix.toString());
        } catch (...) {
            // A failed run also hands back what is left of the text, so the caller sees how far it
            // came.
            writeBack();
            throw;
        }
        writeBack();
        return db::Recordset();
    } GM_CATCH("DataPage.Extract(SrcHTML,UseTmpTbls,StaticColumns,OverrideDBConnStr,UniqueTblPrefix)", SrcHTML,
               UseTmpTbls, Variant::nothing(), OverrideDBConnStr, UniqueTblPrefix)
}

// The closing space lets the next sentence follow directly: 1 gives "1 row was not stored. " and 3
// gives "3 rows were not stored. ".
QString DataPage::rowsNotStoredSaid(qint64 n)
{
    if (n <= 0)
        return QString();
    return n == 1 ? QStringLiteral("1 row was not stored. ") : QStringLiteral("%1 rows were not stored. ").arg(n);
}

// Each attempt at the document goes through the datasets until no initialization string is left,
// then either starts over or ends. An error in the first pass ends the attempt and is raised;
// later ones are counted and the run goes on. The outcome members are reset first, so a cancelled
// or stopped run does not show the previous one's results.
void DataPage::run(TextSlice& text, bool UseTmpTbls, const QString& overrideConnStr, const QString& prefix)
{
    runErrorCount_ = 0;
    rowsNotStored_ = 0;
    valuesAddedAsText_ = 0;
    // The workbook counter runs on across documents, so the run's share is the difference: 40
    // before and 43 after means 3.
    const qint64 asTextBefore = db::WorkbookSession::valuesAddedAsText();
    firstRunError_ = Failure();
    runFindings_.clear();
    storeLost_ = false;
    emit OnExtractionBegin();
    bool cancel = false;
    // A status is shown as it stands (the editor's progress, a package's
    // run): the address's password and a store's quoted secrets are masked.
    emit OnStatusChange(maskPasswords(QStringLiteral("Extracting ") + (doc_ ? doc_->SourceUri() : displayName_)),
                        cancel);
    // A listener that sets cancel ends the run before any dataset is extracted, and
    // OnExtractionComplete is not sent.
    if (cancel)
        return;

    // Local owners keep the collection and the document alive, even if a listener replaces them on
    // the datapage while events run.
    const auto roots = RootEntities();
    const auto doc = doc_;
    const auto metaDoc = doc ? doc->Metadata() : nullptr;
    if (metaDoc) {
        metaDoc->setExtractionStart(Date::now());
        roots->InitMetadata(metaDoc);
    }
    // Counted on the whole text before any of it is consumed, as the total for the progress
    // signals.
    const qint32 total = roots->GetOccurCounts(text.view());

    std::optional<ExtractionRun> own;
    ExtractionRun& extraction = keptRun_ ? *keptRun_ : own.emplace();
    extraction.startDocument();
    // Commits before reading the counters, so that a failed commit is among the errors and lost
    // rows reported.
    auto finish = [&] {
        try {
            extraction.commit();
        } catch (const Failure&) {
            // counted by the run
        }
        runErrorCount_ = extraction.errorCount();
        rowsNotStored_ = extraction.rowsNotStored();
        valuesAddedAsText_ = db::WorkbookSession::valuesAddedAsText() - asTextBefore;
        firstRunError_ = extraction.firstError();
        runFindings_ = extraction.findings();
        storeLost_ = extraction.storeLost();
        extraction.traceTotal();
    };
    // Every statement after the first row's text check is guarded on its own:
    // the run counts the error and goes on.
    auto guarded = [&](const auto& statement) {
        try {
            statement();
        } catch (const Failure& f) {
            extraction.noteError(f);
        } catch (...) {
            // Exceptions of other kinds are turned into a Failure, so the run counts them the same
            // way.
            extraction.noteError(::errors::currentExceptionAsFailure(QStringLiteral("DataPage.Extract")));
        }
    };
    // A stop asked for while the events were let run ends the run before
    // its next write: the document's rows go with its transaction.
    const auto stopped = [&] {
        // A stop skips finish: the rows are discarded, not committed, and the outcome members stay
        // at their reset values.
        if (!stopRequested_)
            return false;
        extraction.discard();
        return true;
    };
    // The document is run again when the run says so (a connection the
    // server dropped, a column grown for its values): from the same text,
    // with the datasets' statistics as they were before it.
    const TextSlice original = text;
    std::vector<std::pair<std::shared_ptr<MetaEntity>, MetaEntity>> counted;
    for (const auto& entity : *roots) {
        const auto stats = entity->Metadata();
        // Keeps the pointer together with a copy of the values, so a repeat can write the old
        // numbers back into the same object.
        counted.emplace_back(stats, *stats);
    }
    for (;;) {
        std::exception_ptr raised;
        // Made anew for each attempt: remembered hits hold only while the start moves forward, and
        // a repeat sets it back.
        NextHits hits(*roots);
        std::shared_ptr<Entity> current = hits.first(text);
        bool firstPass = true;
        while (current) {
            if (firstPass) {
                try {
                    pump::EventPump::instance().pumpOnce();
                    if (stopped())
                        return;
                    const qsizetype before = text.length();
                    currentlyExtractingEnt_ = current;
                    current->Extract(text, UseTmpTbls, overrideConnStr, prefix, &extraction, this);
                    // A dataset that consumed nothing would be found at the same place without
                    // end; dropping one character makes every pass shorten the text.
                    if (text.length() == before)
                        text = text.mid(1);
                } catch (...) {
                    // Rows written so far stay; the failure is the run's too, so
                    // its outcome says it wherever the raised one is not shown.
                    extraction.noteError(::errors::currentExceptionAsFailure(QStringLiteral("DataPage.Extract")));
                    // Kept instead of thrown on at once, because the run may ask for a repeat,
                    // which forgets it, and finish must come first otherwise.
                    raised = std::current_exception();
                    break;
                }
                firstPass = false;
            } else {
                // Each step has its own guard, so a failing event handler does not keep the
                // dataset from being extracted.
                guarded([&] { pump::EventPump::instance().pumpOnce(); });
                if (stopped())
                    return;
                const qsizetype before = text.length();
                guarded([&] {
                    currentlyExtractingEnt_ = current;
                    current->Extract(text, UseTmpTbls, overrideConnStr, prefix, &extraction, this);
                });
                // Guarded apart from Extract, so a character is dropped even when Extract threw
                // before consuming any.
                guarded([&] {
                    if (text.length() == before)
                        text = text.mid(1);
                });
            }
            guarded([&] { current = hits.first(text); });
            // Reports one step per pass, not a running sum, beside the total counted at the start.
            guarded([&] { emit OnProgressChange(1, total); });
            guarded([&] { pump::EventPump::instance().pumpOnce(); });
            if (stopped())
                return;
            if (text.isEmpty())
                break;  // a failing search must not keep a dataset that consumes nothing
        }
        if (stopped())
            return;
        // Asked before finish, so an attempt that is to be repeated is not committed here first.
        const ExtractionRun::Retry retry = extraction.retryDocument();
        if (retry != ExtractionRun::Retry::None) {
            // Text and statistics go back together; otherwise the repeat would miss consumed text
            // or count its rows twice.
            text = original;
            for (const auto& [stats, was] : counted)
                *stats = was;
            continue;
        }
        if (raised) {
            // The counters and the commit are settled before the exception leaves, so a caller
            // that catches it can still read the outcome. OnExtractionComplete is not sent on this
            // path.
            finish();
            std::rethrow_exception(raised);
        }
        break;
    }
    // The last step's events may have asked for a stop too.
    if (stopped())
        return;
    finish();
    if (metaDoc)
        metaDoc->setExtractionComplete(Date::now());
    // The run's errors (rows and values a store refused among them) and
    // what its rows lacked are said when it ends, not only traced.
    QString said;
    // The message is built in parts: two errors and three lost rows read "3 rows were not stored.
    // Extraction complete with 2 errors; the first: ...", with the findings, if there are any, at
    // the end.
    if (runErrorCount_ > 0)
        said = QStringLiteral("Extraction complete with ") + QString::number(runErrorCount_) +
               QStringLiteral(" errors; the first: ") + firstRunError_.description();
    if (!runFindings_.isEmpty())
        said = (said.isEmpty() ? QStringLiteral("Extraction complete.") : said) + u' ' + runFindings_;
    // Every row not stored is counted, however few errors said it (a
    // commit that failed undoes all the rows of its transaction).
    if (rowsNotStored_ > 0)
        said = rowsNotStoredSaid(rowsNotStored_) + (said.isEmpty() ? QStringLiteral("Extraction complete.") : said);
    // A run without errors, findings or lost rows sends no closing status. The cancel flag is
    // ignored here, as the work is already committed.
    if (!said.isEmpty()) {
        bool ignored = false;
        emit OnStatusChange(maskPasswords(said), ignored);
    }
    // Sent last, when the outcome members are set, so a listener can read them; a connected
    // DPageDebugger ends its recording on it.
    emit OnExtractionComplete();
}
