/*
 * Ties a datapage's editable settings to the run-time datapage it wraps and to the rules database.
 * Name, description, database name and id live in the run-time object, while the template settings
 * live here, and a save writes the two in that order. Design-time datasets are loaded on first use
 * and cached; saving the whole tree, checking for changes and copying walk that cached tree, while
 * root datasets are read separately each time. A page must be owned by a shared_ptr, because its
 * datasets get a link made from the page itself.
 */
#include "shared/design/UI_DataPage.h"

#include <QHash>

#include "errors/ExceptionHandler.h"
#include "platform/data/OwnServer.h"
#include "platform/runtime/Failure.h"
#include "shared/design/DesignErrors.h"
#include "shared/design/DirtySetter.h"
#include "shared/design/IEditableDoc.h"
#include "shared/design/TestRunStore.h"
#include "shared/design/UI_Attrib.h"
#include "shared/design/UI_Attributes.h"
#include "shared/design/UI_Entities.h"
#include "shared/design/UI_Entity.h"
#include "shared/metabase/MetaDoc.h"
#include "shared/model/Attrib.h"
#include "shared/model/Attributes.h"
#include "shared/model/DataPage.h"
#include "shared/model/Entities.h"
#include "shared/model/Entity.h"
#include "shared/rulesdb/D_DataPage.h"
#include "shared/rulesdb/D_UI_DataPage.h"
#include "shared/text/CGUIDGen.h"
#include "shared/text/U_DefaultName.h"

namespace {

// One factory serves every page in the process. As a function-local static it is built on first
// use, so registering it does not depend on the order in which static objects are initialised.
std::function<std::shared_ptr<IEditableDoc>()>& substituteDocFactory()
{
    static std::function<std::shared_ptr<IEditableDoc>()> factory;
    return factory;
}

}  // namespace

UI_DataPage::UI_DataPage() = default;

UI_DataPage::~UI_DataPage() = default;

std::shared_ptr<UI_DataPage> UI_DataPage::create()
{
    // The run-time page comes first because the name and description setters write into it. Those
    // setters also mark the page dirty, so a new page counts as changed until it is saved or
    // loaded.
    GM_TRY
    {
        std::shared_ptr<UI_DataPage> page(new UI_DataPage());
        page->dataPage_ = ::DataPage::create();
        page->setCalcObjNames(true);
        page->setDisplayName(page->GetNextDefaultName());
        page->setDescription(QString());
        page->setCalcObjNames(true);
        return page;
    }
    GM_CATCH("UI_DataPage.Class_Initialize")
}

QString UI_DataPage::typeName() const { return QStringLiteral("UI_DataPage"); }

void UI_DataPage::setSubstituteDocFactory(std::function<std::shared_ptr<IEditableDoc>()> factory)
{
    substituteDocFactory() = std::move(factory);
}

void UI_DataPage::SaveAll()
{
    // The page is saved first, then each dataset ahead of its own fields. The skip list is cleared
    // up front and so describes this run only. An exception ends the walk, leaving the remaining
    // datasets and fields unsaved.
    GM_TRY
    {
        const auto self = shared_from_this();
        skippedFields_.clear();
        Save();
        const std::shared_ptr<UI_Entities> datasets = Entities();
        const qint32 count = datasets->Count();
        for (qint32 i = 1; i <= count; ++i) {
            const std::shared_ptr<UI_Entity> dataset = datasets->Item(Variant(i));
            dataset->Save();
            const std::shared_ptr<UI_Attributes> fields = dataset->Attributes();
            const qint32 fieldCount = fields->Count();
            for (qint32 j = 1; j <= fieldCount; ++j) {
                // A false result does not stop the loop. The skipped field stays dirty, so
                // IsAnythingDirty still answers true after a SaveAll that skipped something.
                const std::shared_ptr<UI_Attrib> field = fields->Item(Variant(j));
                if (!field->Save())
                    skippedFields_.append(field->Id());
            }
        }
    }
    GM_CATCH("UI_DataPage.SaveAll")
}

bool UI_DataPage::Save()
{
    // Covers the page alone, not its datasets or fields. The dirty flag is cleared only after both
    // writes return, so a failure in either leaves it as it was.
    GM_TRY
    {
        DataPage()->Save();
        D_UI_DataPage().Save(DatapageId(), templateFileName_, templatePath_, templateURL_, calcObjNames_);
        isDirty_ = false;
        return true;
    }
    GM_CATCH("UI_DataPage.Save")
}

void UI_DataPage::Delete()
{
    // Works by id only. The object in memory keeps its id, settings, cached datasets and dirty
    // flag.
    GM_TRY { D_DataPage().Delete(DatapageId()); }
    GM_CATCH("UI_DataPage.Delete")
}

bool UI_DataPage::Load(const QString& DatapageId)
{
    // The run-time page loads first, then exactly one design-time row must exist for the same id.
    // Zero rows and several rows raise different errors, and the dirty flag is cleared only when
    // everything has been read.
    GM_TRY
    {
        DataPage()->Load(DatapageId);
        db::Recordset rs = D_UI_DataPage().Selectx(DatapageId);
        if (rs.recordCount() == 0)
            throw Failure(design::err::kUiDatapageNotFound, QStringLiteral("UI_DataPage.Load"),
                          QStringLiteral("The specified UI Datapage Id does not exist."));
        if (rs.recordCount() > 1)
            throw Failure(design::err::kUiDatapageDuplicate, QStringLiteral("UI_Datapage.Load"),
                          QStringLiteral("Data consistency error within the database.  There is more than one "
                                         "DataPage with that ID."));
        rs.moveFirst();
        const auto take = [&rs](const char* name, auto&& store) {
            // A null column leaves the member at its present value. On a newly created page, for
            // example, a null CalcObjNames keeps the value true.
            const Variant v = rs.value(QString::fromLatin1(name));
            if (!v.isNull())
                store(v);
        };
        take("TemplateFileName", [&](const Variant& v) { templateFileName_ = v.toString(); });
        take("TemplatePath", [&](const Variant& v) { templatePath_ = v.toString(); });
        take("TemplateURL", [&](const Variant& v) { templateURL_ = v.toString(); });
        take("CalcObjNames", [&](const Variant& v) { calcObjNames_ = rt::CBool(v); });
        isDirty_ = false;
        return true;
    }
    GM_CATCH("UI_DataPage.Load(DatapageId)", DatapageId)
}

db::Recordset UI_DataPage::Extract(QString& SrcHTML, bool UseTmpTbls, const db::Recordset& StaticColumns,
                                   const Variant& OverrideDBConnStr)
{
    GM_TRY
    {
        DataPage()->SetRootEntitiesFromDB();
        return DataPage()->Extract(SrcHTML, UseTmpTbls, StaticColumns, OverrideDBConnStr, Variant(QString()));
    }
    GM_CATCH("UI_DataPage.Extract(SrcHTML,UseTmpTbls,StaticColumns,OverrideDBConnStr)", SrcHTML, UseTmpTbls,
             Variant(QStringLiteral("{Recordset}")), OverrideDBConnStr)
}

void UI_DataPage::DropDB(const QString& DBConnStr, const QString& OverrideDBName)
{
    GM_TRY
    {
        // A test run's scratch catalog is the only one dropped from here: one
        // this process made (live or already dropped), or none at all.
        const QString name = OverrideDBName.isEmpty() ? DBName() : OverrideDBName;
        if (TestRunStore::madeHere(name)) {
            // This test comes before the existence check, so a catalog that was made here and has
            // already been dropped still takes this path. The name is OverrideDBName, or the
            // page's own DBName when that is empty.
            TestRunStore::dropByName(name);
            return;
        }
        if (name.isEmpty() || !db::OwnServer::exists(name))
            return;
        throw Failure(design::err::kNotATestRunCatalog, QStringLiteral("UI_DataPage.DropDB"),
                      QStringLiteral("The database ") + name +
                          QStringLiteral(" was not created by a test run and is not dropped."));
    }
    GM_CATCH("UI_DataPage.DropDB(DBConnStr,OverrideDBName)", DBConnStr, OverrideDBName)
}

QString UI_DataPage::CreateDB(bool UseTmpTbls, const QString& OverrideConnStr, const QString& OverrideDBName,
                              const QString& UniqueTblPrefix)
{
    GM_TRY { return DataPage()->CreateDB(UseTmpTbls, OverrideConnStr, OverrideDBName, UniqueTblPrefix); }
    GM_CATCH("UI_DataPage.CreateDB(UseTmpTbls,OverrideConnStr,OverrideDBName,UniqueTblPrefix)", UseTmpTbls,
             OverrideConnStr, OverrideDBName, UniqueTblPrefix)
}

std::shared_ptr<IEditableDoc> UI_DataPage::CreateFakeDoc()
{
    // A missing factory and a factory that returns null raise the same run-time error. The
    // document gets its new id before the metadata is filled, because the metadata copies that id
    // and the two must match.
    GM_TRY
    {
        const auto& factory = substituteDocFactory();
        if (!factory)
            raiseRuntime(91);
        std::shared_ptr<IEditableDoc> doc = factory();
        if (!doc)
            raiseRuntime(91);
        doc->setCopyCompleteTime(Date::now());
        doc->setLocalPath(templatePath_);
        doc->setSourceUri(templateURL_);
        doc->setDocId(CGUIDGen().NewGUID());
        const std::shared_ptr<MetaDoc> metadata = doc->Metadata();
        metadata->setDatapageId(DatapageId());
        metadata->setDatapageName(DataPage()->DisplayName());
        metadata->setDownloadComplete(Date::now());
        metadata->setDocId(doc->DocId());
        metadata->setExtractionComplete(Date::now());
        metadata->setExtractionStart(Date::now());
        metadata->setLocalPath(templatePath_);
        metadata->setSourceUri(templateURL_);
        return doc;
    }
    GM_CATCH("UI_DataPage.CreateFakeDoc")
}

QString UI_DataPage::Description() { return DataPage()->Description().toString(); }

void UI_DataPage::setDescription(const QString& vData)
{
    // The text is stored in the run-time page, but the flag raised is this object's own. It is
    // raised after the write, so a write that throws does not mark the page.
    GM_TRY
    {
        DataPage()->setDescription(Variant(vData));
        isDirty_ = true;
    }
    GM_CATCH("UI_DataPage.Description(vData)", vData)
}

QString UI_DataPage::DisplayName() { return DataPage()->DisplayName(); }

void UI_DataPage::setDisplayName(const QString& vData)
{
    GM_TRY
    {
        DataPage()->setDisplayName(vData);
        isDirty_ = true;
    }
    GM_CATCH("UI_DataPage.DisplayName(vData)", vData)
}

QString UI_DataPage::DBName() { return DataPage()->DBName(); }

void UI_DataPage::setDBName(const QString& vData)
{
    GM_TRY
    {
        DataPage()->setDBName(vData);
        isDirty_ = true;
    }
    GM_CATCH("UI_DataPage.DBName(vData)", vData)
}

Date UI_DataPage::DateCreated() { return DataPage()->DateCreated(); }

Date UI_DataPage::DateModified() { return DataPage()->DateModified(); }

// Makes the setters for the values stored in this class, as opposed to those forwarded to the
// run-time page. The name is also passed as text, and the macro is undefined again after its last
// use.
#define UI_DATAPAGE_SETTER(Name, Type, member) GM_DIRTY_SETTER(UI_DataPage, Name, #Name, Type, member)

UI_DATAPAGE_SETTER(TemplateURL, const QString&, templateURL_)
UI_DATAPAGE_SETTER(CalcObjNames, bool, calcObjNames_)
UI_DATAPAGE_SETTER(TemplatePath, const QString&, templatePath_)
UI_DATAPAGE_SETTER(TemplateFileName, const QString&, templateFileName_)

#undef UI_DATAPAGE_SETTER

QString UI_DataPage::DatapageId() { return DataPage()->Id(); }

// Shared by both dataset properties, with roots choosing the query. The result is a collection
// even when no row matches, so callers can walk it without a null test. shared_from_this fails if
// no shared_ptr owns the page.
std::shared_ptr<UI_Entities> UI_DataPage::loadCollection(bool roots)
{
    const QString id = DatapageId();
    db::Recordset rows = roots ? D_UI_DataPage().GetRootEntities(id) : D_UI_DataPage().GetEntities(id);
    auto datasets = std::make_shared<UI_Entities>();
    datasets->setDataPage(shared_from_this());
    if (rows.recordCount() > 0) {
        for (rows.moveFirst(); !rows.eof(); rows.moveNext()) {
            auto dataset = UI_Entity::create();
            // The query supplies only the ids. Each dataset then loads itself and is keyed by its
            // id, which is the key that Copy later replaces.
            dataset->Load(rows.value(QStringLiteral("E_Id")).toString());
            datasets->Add(dataset, dataset->Id(), false);
        }
    }
    return datasets;
}

std::shared_ptr<UI_Entities> UI_DataPage::RootEntities()
{
    // Each call builds new dataset objects, distinct from those in Entities(). SaveAll and
    // IsAnythingDirty walk Entities(), so they do not visit the objects returned here.
    GM_TRY
    {
        rootEntities_ = loadCollection(true);
        return rootEntities_;
    }
    GM_CATCH("UI_DataPage.RootEntities")
}

std::shared_ptr<UI_Entities> UI_DataPage::Entities()
{
    // The cache is assigned only once loading has succeeded, so after a failure the next call
    // tries again.
    GM_TRY
    {
        if (!entities_)
            entities_ = loadCollection(false);
        return entities_;
    }
    GM_CATCH("UI_DataPage.Entities")
}

std::shared_ptr<::DataPage> UI_DataPage::DataPage()
{
    // Setting a null run-time page is therefore harmless to the forwarding members: the next
    // access makes a blank one.
    if (!dataPage_)
        dataPage_ = ::DataPage::create();
    return dataPage_;
}

void UI_DataPage::setRootEntities(const std::shared_ptr<UI_Entities>& vData)
{
    GM_TRY
    {
        rootEntities_ = vData;
        isDirty_ = true;
    }
    GM_CATCH("UI_DataPage.RootEntities(vData)", vData)
}

void UI_DataPage::setEntities(const std::shared_ptr<UI_Entities>& vData)
{
    // Passing null empties the cache, and the next Entities() call reads the datasets from the
    // database again.
    GM_TRY
    {
        entities_ = vData;
        isDirty_ = true;
    }
    GM_CATCH("UI_DataPage.Entities(vData)", vData)
}

void UI_DataPage::setDataPage(const std::shared_ptr<::DataPage>& vData)
{
    GM_TRY
    {
        dataPage_ = vData;
        isDirty_ = true;
    }
    GM_CATCH("UI_DataPage.DataPage(vData)", vData)
}

bool UI_DataPage::IsAnythingDirty()
{
    // Each level has two flags, one on the design-time object and one on the run-time object it
    // wraps, and either is enough. The page's own flags are tested first because going further may
    // load the datasets from the database.
    GM_TRY
    {
        if (isDirty_ || DataPage()->IsDirty())
            return true;
        for (const auto& dataset : *Entities()) {
            if (dataset->IsDirty() || dataset->Entity()->IsDirty())
                return true;
            for (const auto& field : *dataset->Attributes()) {
                if (field->IsDirty() || field->Attrib()->IsDirty())
                    return true;
            }
        }
        return false;
    }
    GM_CATCH("UI_DataPage.IsAnythingDirty")
}

void UI_DataPage::EnsureDeepLoad()
{
    // The counts are thrown away; the walk is made for its calls to Entities() and to each
    // dataset's Attributes().
    GM_TRY
    {
        for (const auto& dataset : *Entities())
            dataset->Attributes()->Count();
    }
    GM_CATCH("UI_DataPage.EnsureDeepLoad")
}

void UI_DataPage::Copy()
{
    // The tree must be loaded before the page id changes. Entities() queries by the current id, so
    // a first read after setId would look for datasets under the new id instead of the copied
    // page's.
    GM_TRY
    {
        const auto self = shared_from_this();
        EnsureDeepLoad();
        const CGUIDGen guids;
        const QString newPageId = guids.NewGUID();
        DataPage()->setId(newPageId);
        const std::shared_ptr<UI_Entities> datasets = Entities();

        QHash<QString, QString> newDatasetId;
        for (const auto& dataset : *datasets) {
            const QString oldId = dataset->Id();
            // All new dataset ids are drawn up before any dataset is changed, because a child may
            // come before its parent in the collection and still needs the parent's new id.
            newDatasetId.insert(oldId, guids.NewGUID());
        }
        // The run-time collections are rebuilt around the same objects, keyed
        // by the new ids, so run-time and design-time agree.
        auto runtimeDatasets = std::make_shared<::Entities>();
        runtimeDatasets->setDataPage(DataPage());
        for (const auto& dataset : *datasets) {
            // The map is keyed by old ids, so the lookup has to happen while the dataset still
            // carries its old one.
            dataset->setId(newDatasetId.value(dataset->Id()));
            dataset->setDataPage(self);
            dataset->Entity()->setDataPage(DataPage());
            dataset->setDatapageId(newPageId);
            // A parent on this datapage follows its copy; one elsewhere stays.
            const QString parent = dataset->ParentEntityID();
            // If A becomes X and B has parent A, B's parent becomes X. A parent id that is not in
            // the map is left alone.
            if (newDatasetId.contains(parent))
                dataset->setParentEntityID(newDatasetId.value(parent));
            const std::shared_ptr<UI_Attributes> fields = dataset->Attributes();
            QHash<QString, QString> newFieldId;
            auto runtimeFields = std::make_shared<::Attributes>();
            runtimeFields->setEntity(dataset->Entity());
            for (const auto& field : *fields) {
                const QString fresh = guids.NewGUID();
                // The old id is recorded before setId overwrites it, since the rekeying below
                // needs the pair of old and new.
                newFieldId.insert(field->Id(), fresh);
                field->setId(fresh);
                field->setUIEntity(dataset);
                field->Attrib()->setEntity(dataset->Entity());
                field->setEntityId(dataset->Id());
                // Count() + 1 gives positions 1, 2, 3 and so on, so the run-time fields are added
                // in the design-time order.
                runtimeFields->Add(field->Attrib(), fresh, runtimeFields->Count() + 1);
            }
            // The field objects stay the same and only their keys change. This waits until the
            // loop over the same collection has ended and the map is complete.
            fields->rekey(newFieldId);
            dataset->Entity()->setAttributes(runtimeFields);
            runtimeDatasets->Add(dataset->Entity(), dataset->Id());
        }
        datasets->rekey(newDatasetId);
        DataPage()->setEntities(runtimeDatasets);
    }
    GM_CATCH("UI_DataPage.Copy")
}

QString UI_DataPage::GetNextDefaultName()
{
    // Only stored datapages supply names, so an unsaved page does not reserve its own. The list
    // handed on has at least one entry even when no datapage is stored.
    GM_TRY
    {
        db::Recordset rows = D_UI_DataPage().GetAllDataPages();
        QStringList names;
        if (rows.recordCount() > 0) {
            for (rows.moveFirst(); !rows.eof(); rows.moveNext())
                names.append(rows.value(QStringLiteral("Name")).toString());
        }
        names.append(QString());
        return U_DefaultName().GetDefaultName(names, QStringLiteral("New Datapage"), 1);
    }
    GM_CATCH("UI_DataPage.GetNextDefaultName")
}
