#include "shared/model/Entity.h"

#include <QHash>
#include <QPair>
#include <algorithm>
#include <functional>
#include <limits>

#include "errors/ExceptionHandler.h"
#include "platform/data/Connection.h"
#include "platform/data/StoreResolver.h"
#include "shared/metabase/D_CustCols.h"
#include "shared/metabase/MetaEntity.h"
#include "shared/metabase/MetaField.h"
#include "shared/metabase/MetaFields.h"
#include "shared/model/Attrib.h"
#include "shared/model/Attributes.h"
#include "shared/model/DataPage.h"
#include "shared/model/Entities.h"
#include "shared/model/ModelErrors.h"
#include "shared/model/OutputTableName.h"
#include "shared/model/Tbl.h"
#include "shared/rulesdb/Database.h"
#include "platform/runtime/MaskPasswords.h"
#include "shared/model/TextSearch.h"
#include "shared/model/EntityActionSink.h"
#include "shared/model/ExtractionRun.h"
#include "platform/pump/EventPump.h"
#include "shared/rulesdb/modConnectionString.h"
#include <QMetaMethod>
#include "shared/rulesdb/CCrypto.h"
#include "shared/rulesdb/D_Entity.h"
#include "shared/text/CGUIDGen.h"
#include "shared/text/DictionaryUtils.h"
#include "shared/metabase/IDoc.h"

Entity::Entity() = default;

Entity::~Entity() = default;

QString Entity::typeName() const { return QStringLiteral("Entity"); }

std::shared_ptr<Entity> Entity::create()
{
    auto entity = std::shared_ptr<Entity>(new Entity());
    GM_TRY {
        entity->id_ = CGUIDGen().NewGUID();
        entity->loadDefaultMetaFields();
    } GM_CATCH("Entity.Class_Initialize")
    return entity;
}

namespace {

std::shared_ptr<MetaFields> metaFieldsFrom(db::Recordset rows)
{
    auto fields = std::make_shared<MetaFields>();
    if (rows.recordCount() == 0)
        return fields;
    for (rows.moveFirst(); !rows.eof(); rows.moveNext()) {
        auto field = std::make_shared<MetaField>();
        field->Load(rows.value(QStringLiteral("custom_col_id")).toInt32());
        fields->Add(field);
    }
    return fields;
}

}  // namespace

void Entity::loadDefaultMetaFields()
{
    GM_TRY {
        setSelectedMetaFields(metaFieldsFrom(D_CustCols().GetDefaults()));
    } GM_CATCH("Entity.LoadDefaultMetaFields")
}

void Entity::loadSelectedMetaFields()
{
    GM_TRY {
        setSelectedMetaFields(metaFieldsFrom(D_CustCols().GetCustColsForEnt(id_)));
    } GM_CATCH("Entity.LoadSelectedMetaFields")
}

bool Entity::Load(const QString& Id)
{
    GM_TRY {
        db::Recordset rs = D_Entity().Selectx(Id);
        if (rs.recordCount() == 0)
            throw Failure(model::err::kEntityNotFound, QStringLiteral("Entity.Load"),
                          QStringLiteral("The specified Entity Id does not exist."));
        if (rs.recordCount() > 1)
            throw Failure(model::err::kEntityDuplicate, QStringLiteral("Entity.Load"),
                          QStringLiteral("Data consistency error within the database.  There is more than one "
                                         "Entity with that ID."));
        rs.moveFirst();
        auto take = [&rs](const char* name, auto&& store) {
            const Variant v = rs.value(QString::fromLatin1(name));
            if (!v.isNull())
                store(v);
        };
        QString storedConnStr = dbConnStr_;
        bool connStrStored = false;
        take("E_Id", [&](const Variant& v) { id_ = v.toString(); });
        take("EntityName", [&](const Variant& v) { entityName_ = v.toString(); });
        take("Description", [&](const Variant& v) { description_ = v.toString(); });
        take("DBConnStr", [&](const Variant& v) {
            storedConnStr = v.toString();
            connStrStored = true;
        });
        take("TableName", [&](const Variant& v) { tableName_ = v.toString(); });
        take("PKColumn", [&](const Variant& v) { pkColumn_ = v.toString(); });
        take("InitString", [&](const Variant& v) { initString_ = v.toString(); });
        take("OnPageOrder", [&](const Variant& v) { onPageOrder_ = v.toInt16(); });
        take("DataPageId", [&](const Variant& v) { datapageId_ = v.toString(); });
        take("ParentEntityId", [&](const Variant& v) { parentEntityId_ = v.toString(); });
        take("IsPKSurrogate", [&](const Variant& v) { isPKSurrogate_ = v.toInt32() != 0; });
        if (connStrStored) {
            if (storedConnStr.isEmpty()) {
                dbConnStr_.clear();
            } else {
                // A string stored in clear does not decipher: it is used as it is.
                const QString clear = CCrypto().DecryptText(storedConnStr);
                dbConnStr_ = clear.isEmpty() ? storedConnStr : clear;
            }
        }
        loadSelectedMetaFields();
        isDirty_ = false;
        return true;
    } GM_CATCH("Entity.Load(Id)", Id)
}

bool Entity::Save()
{
    GM_TRY {
        QString stored;
        if (!dbConnStr_.isEmpty()) {
            try {
                stored = CCrypto().EncryptText(dbConnStr_);
            } catch (const Failure&) {
                stored.clear();
            }
            if (stored.isEmpty())
                stored = dbConnStr_;
        }
        D_Entity().Save(id_, datapageId_, entityName_, description_, stored, tableName_, pkColumn_, initString_,
                        parentEntityId_, Variant(qint32(onPageOrder_)), isPKSurrogate_);
        if (selectedMetaFields_)
            selectedMetaFields_->SaveAll(id_);
        isDirty_ = false;
        return true;
    } GM_CATCH("Entity.Save")
}

void Entity::Delete()
{
    const auto self = weak_from_this().lock();
    GM_TRY {
        D_Entity().Delete(id_);
        const auto page = DataPage();
        page->Entities()->Remove(Variant(id_));
        page->RootEntities()->Remove(Variant(id_));
    } GM_CATCH("Entity.Delete")
}

db::Recordset Entity::CustomColumns()
{
    GM_TRY {
        if (!selectedMetaFields_)
            raiseRuntime(91);
        return selectedMetaFields_->GetCustomColsRecordset();
    } GM_CATCH("Entity.CustomColumns")
}

std::shared_ptr<MetaEntity> Entity::Metadata()
{
    GM_TRY {
        if (!metadata_) {
            auto made = std::make_shared<MetaEntity>();
            made->setEntityId(id_);
            metadata_ = made;
        }
        return metadata_;
    } GM_CATCH("Entity.Metadata")
}

std::shared_ptr<Entities> Entity::loadChildren(const db::Recordset& rowsIn)
{
    db::Recordset rows = rowsIn;
    auto children = std::make_shared<Entities>();
    if (rows.recordCount() == 0)
        return children;
    for (rows.moveFirst(); !rows.eof(); rows.moveNext()) {
        auto child = Entity::create();
        child->Load(rows.value(QStringLiteral("E_Id")).toString());
        children->Add(child);
    }
    return children;
}

std::shared_ptr<Entities> Entity::AllChildren()
{
    GM_TRY {
        if (!allChildren_)
            allChildren_ = loadChildren(D_Entity().GetChildren(id_));
        return allChildren_;
    } GM_CATCH("Entity.AllChildren")
}

std::shared_ptr<Entities> Entity::ChildrenOnPage()
{
    GM_TRY {
        childrenOnPage_.reset();
        childrenOnPage_ = loadChildren(D_Entity().GetChildrenOnPage(id_, datapageId_));
        return childrenOnPage_;
    } GM_CATCH("Entity.ChildrenOnPage")
}

std::shared_ptr<::Attributes> Entity::Attributes()
{
    GM_TRY {
        if (!attributes_) {
            auto fields = std::make_shared<::Attributes>();
            fields->setEntity(shared_from_this());
            db::Recordset rows = D_Entity().GetAttributes(id_);
            if (rows.recordCount() > 0) {
                for (rows.moveFirst(); !rows.eof(); rows.moveNext()) {
                    auto field = Attrib::create();
                    field->Load(rows.value(QStringLiteral("A_Id")).toString());
                    fields->Add(field, field->Id(), field->Step());
                }
            }
            attributes_ = fields;
        }
        return attributes_;
    } GM_CATCH("Entity.Attributes")
}

QString Entity::DataProviderName() const
{
    GM_TRY {
        if (dbConnStr_.isEmpty())
            return QString();
        return db::StoreResolver::resolve(dbConnStr_).reportedProvider;
    } GM_CATCH("Entity.DataProviderName")
}

std::shared_ptr<Attrib> Entity::PKAttribute()
{
    GM_TRY {
        for (const auto& field : *Attributes()) {
            if (field && field->IsPK())
                return field;
        }
        return nullptr;
    } GM_CATCH("Entity.PKAttribute")
}

void Entity::setIsPKSurrogate(bool vData)
{
    GM_TRY {
        if (vData) {
            if (const auto key = PKAttribute())
                key->setIsPK(false);
        }
        isPKSurrogate_ = vData;
        isDirty_ = true;
    } GM_CATCH("Entity.IsPKSurrogate(vData)", vData)
}

void Entity::setOnPageOrder(qint16 vData) { onPageOrder_ = vData; isDirty_ = true; }
void Entity::setEntityName(const QString& vData) { entityName_ = vData; isDirty_ = true; }
void Entity::setDescription(const QString& vData) { description_ = vData; isDirty_ = true; }
void Entity::setParentEntity(const std::shared_ptr<Entity>& vData) { parent_ = vData; isDirty_ = true; }
void Entity::setInitString(const QString& vData) { initString_ = vData; isDirty_ = true; }
void Entity::setPKColumn(const QString& vData) { pkColumn_ = vData; isDirty_ = true; }
void Entity::setTableName(const QString& vData) { tableName_ = vData; isDirty_ = true; }
void Entity::setDBConnStr(const QString& vData) { dbConnStr_ = vData; isDirty_ = true; }
void Entity::setParentEntityID(const QString& vData) { parentEntityId_ = vData; isDirty_ = true; }
void Entity::setExtraction(const db::Recordset& vData)
{
    extraction_ = vData;
    lastRowPending_ = false;
    isDirty_ = true;
}

db::Recordset Entity::Extraction() const
{
    if (lastRowPending_) {
        std::vector<db::FieldInfo> infos;
        for (const auto& name : lastRowNames_)
            infos.push_back(db::FieldInfo::make(name, db::FieldType::VarChar));
        std::vector<std::vector<Variant>> rows;
        rows.push_back(std::move(lastRowValues_));
        extraction_ = db::Recordset::fromRows(std::move(infos), std::move(rows));
        lastRowNames_.clear();
        lastRowValues_.clear();
        lastRowPending_ = false;
    }
    return extraction_;
}
void Entity::setSelectedMetaFields(const std::shared_ptr<MetaFields>& vData)
{
    selectedMetaFields_ = vData;
    isDirty_ = true;
}

std::shared_ptr<::DataPage> Entity::linkedDataPage() const
{
    if (auto linked = dataPageLink_.lock())
        return linked;
    return ownDataPage_;
}

void Entity::setDataPage(const std::shared_ptr<::DataPage>& DPage)
{
    dataPageLink_ = DPage;
    ownDataPage_.reset();
}

std::shared_ptr<::DataPage> Entity::DataPage()
{
    GM_TRY {
        if (auto linked = linkedDataPage())
            return linked;
        auto made = DataPage::create();
        if (!datapageId_.isEmpty())
            made->Load(datapageId_);
        else
            datapageId_ = made->Id();
        ownDataPage_ = made;
        return made;
    } GM_CATCH("Entity.DataPage")
}

bool Entity::IsColNameUnique(const QString& ColumnName)
{
    GM_TRY {
        if (ColumnName.isEmpty() || ColumnName == tableName_)
            return false;
        for (const auto& field : *Attributes()) {
            if (field && field->ColumnName() == ColumnName)
                return false;
        }
        return true;
    } GM_CATCH("Entity.IsColNameUnique(ColumnName)", ColumnName)
}

qsizetype Entity::findInitString(QStringView text, qsizetype from) const
{
    initSearch_.setNeedle(initString_);
    return initSearch_.indexIn(text, from);
}

qint32 Entity::GetOccurCount(QStringView Text) const
{
    GM_TRY {
        // An empty row start would be found at every position: one row per character.
        if (initString_.isEmpty())
            raiseRuntime(9);
        qint32 count = 0;
        for (qsizetype at = findInitString(Text); at >= 0; at = findInitString(Text, at + 1)) {
            if (count == std::numeric_limits<qint32>::max())
                raiseRuntime(6);
            ++count;
        }
        return count;
    } GM_CATCH("Entity.GetOccurCount(Text)", Text.toString())
}

namespace {

const QString kConnectionAdvice = QStringLiteral(
    "Ensure that the connection string is set properly and that the username and password (if any) are included "
    "in the connection string.  If you are connecting to Excel or Access, make sure that the file is not opened or "
    "otherwise locked by another application.  Double check that none of your field or table names are reserved "
    "keywords such as DATE or TIME for the database that you are using.  Check file or folder permissions when "
    "using Excel or Access.  You should not use the ODBC Provider for connecting to SQL, Access, Excel, or any "
    "other database for which there is an equivalent OLEDB Provider.  ");

}  // namespace

void Entity::Validate()
{
    const auto self = weak_from_this().lock();
    GM_TRY {
        const QString source = QStringLiteral("Entity.Validate");
        const QString n = entityName_;
        auto pageName = [this] { return DataPage()->DisplayName(); };
        if (datapageId_.isEmpty())
            throw Failure(model::err::kDatasetIncomplete, source,
                          QStringLiteral("No datapage associated with ") + n + u'.');
        if (initString_.isEmpty())
            throw Failure(model::err::kDatasetIncomplete, source,
                          QStringLiteral("No intialization string was specified for dataset ") + n +
                              QStringLiteral(" in datapage ") + pageName() + u'.');
        if (Attributes()->Count() < 1)
            throw Failure(model::err::kNoFields, source,
                          QStringLiteral("There are no fields specified for dataset ") + n +
                              QStringLiteral(" in datapage ") + pageName() + u'.');
        if (dbConnStr_.isEmpty())
            throw Failure(model::err::kNoOutputConnection, source,
                          QStringLiteral("There is no connection string specified for dataset ") + n +
                              QStringLiteral(" in datapage ") + pageName() + u'.');
        if (tableName_.isEmpty())
            throw Failure(model::err::kTableCreationFailed, source,
                          QStringLiteral("There is no table name specified for dataset ") + n +
                              QStringLiteral(" in datapage ") + pageName() + u'.');
        const QString p = pageName();
        const QString dbName = DataPage()->DBName();
        // The checks go through the string that extraction uses.
        const QString connStr = dbName.isEmpty() ? dbConnStr_ : Database().ChangeDefaultDB(dbConnStr_, dbName);
        const QString shown = maskPasswords(connStr);
        const QString tail = QStringLiteral(" for dataset ") + n + QStringLiteral(" in datapage ") + p +
                             QStringLiteral(".  ");
        try {
            CreateTable(false, QString(), dbName, QString());
        } catch (const Failure& f) {
            if (f.number() != model::err::kNotAutoCreatable && f.number() != Database::kUnsupportedProvider)
                throw Failure(model::err::kTableCreationFailed, source,
                              QStringLiteral("Could not create the table ") + tableName_ + tail + kConnectionAdvice +
                                  QStringLiteral("If all else fails, delete or rename the existing database or file "
                                                 "and try again.  Original Error: ") +
                                  f.description());
        }
        const QString notSql = QStringLiteral(
            "If the database that you are connecting to is not SQL, Access, or Excel, the tables and database will "
            "not be created automatically and you will need to do it manuall.  If all else fails, delete or rename "
            "the existing database or file and try again.  Original Error: ");
        db::Connection conn;
        try {
            conn.open(connStr);
        } catch (const Failure& f) {
            throw Failure(model::err::kConnectionFailed, source,
                          QStringLiteral("Could not connect using the following connection string: ") + shown + tail +
                              kConnectionAdvice + notSql + maskPasswords(f.description()));
        }
        try {
            conn.execute(QStringLiteral("SELECT * FROM ") +
                         conn.quoteIdentifier(OutputTableName(tableName_, false, QString(), conn.kind())));
        } catch (const Failure& f) {
            throw Failure(model::err::kSelectFailed, source,
                          QStringLiteral("Could not connect to the table ") + tableName_ +
                              QStringLiteral("using the following connection string: ") + shown + tail +
                              kConnectionAdvice + notSql + maskPasswords(f.description()));
        }
    } GM_CATCH("Entity.Validate()")
}

bool Entity::CreateTable(bool UseTmpTbls, const QString& OverrideConnStr, const QString& OverrideDBName,
                         const QString& UniqueTblPrefix)
{
    const auto self = weak_from_this().lock();
    GM_TRY {
        try {
            QString c = OverrideConnStr.isEmpty() ? dbConnStr_ : OverrideConnStr;
            if (c.isEmpty())
                throw Failure(Database::kCreateWithoutCnStr, QStringLiteral("Entity.CreateTable"),
                              QStringLiteral("Connection string not specified, or invalid connection string"));
            const QString dbName = OverrideDBName.isEmpty() ? DataPage()->DBName() : OverrideDBName;
            Database database;
            Tbl::refuseRulesCatalog(database.ChangeDefaultDB(c, dbName), QStringLiteral("Table.Create"));
            c = database.Create(c, dbName);
            if (OverrideConnStr.isEmpty() && OverrideDBName.isEmpty())
                dbConnStr_ = c;
            auto table = std::make_shared<Tbl>();
            table->Create(c, shared_from_this(), UseTmpTbls, UniqueTblPrefix);
            // Children share this dataset's store; their own links are left
            // alone (no parent key, no parent table).
            for (const auto& child : *AllChildren()) {
                child->CreateTable(UseTmpTbls, c, dbName, UniqueTblPrefix);
                child->setDBConnStr(dbConnStr_);
            }
            if (UseTmpTbls)
                tbl_ = table;
            return true;
        } catch (Failure& f) {
            QString pageName;
            try {
                pageName = DataPage()->DisplayName();
            } catch (const Failure&) {
            }
            f.setDescription(QStringLiteral("Error creating table for ") + pageName + u'.' + entityName_ +
                             QStringLiteral(":  \r\n\t") + f.description());
            throw;
        }
    } GM_CATCH("Entity.CreateTable(UseTmpTbls,OverrideConnStr,OverrideDBName,UniqueTblPrefix)", UseTmpTbls,
               OverrideConnStr, OverrideDBName, UniqueTblPrefix)
}

void Entity::DeleteExistingTableData()
{
    GM_TRY {
        Tbl().DeleteTableData(dbConnStr_, shared_from_this());
    } GM_CATCH("Entity.DeleteExistingTableData()")
}

// ---- Row extraction ----

namespace {

const QString kFoundInit = QStringLiteral("Found initialization string for row.");

// A metadata value as text; Null stays Null.
Variant metaText(const Variant& value)
{
    QString text;
    switch (value.type()) {
    case Variant::Type::Null:
        return value;
    case Variant::Type::Empty:
        break;
    case Variant::Type::Date:
        text = value.toDate().toIsoText();
        break;
    default:
        text = value.toString();
        break;
    }
    return Variant(text);
}

// Two names of the same length, equal without regard to case. Units that are
// the same or differ only in the case of an ASCII letter are told here; the
// first pair where either unit lies beyond ASCII leaves the answer to Qt.
bool sameNameIgnoringCase(const QString& a, const QString& b)
{
    const QChar* x = a.constData();
    const QChar* y = b.constData();
    for (qsizetype i = 0, n = a.size(); i < n; ++i) {
        char16_t p = x[i].unicode();
        char16_t q = y[i].unicode();
        if (p == q)
            continue;
        if (p >= 0x80 || q >= 0x80)
            return a.compare(b, Qt::CaseInsensitive) == 0;
        if (p >= u'A' && p <= u'Z')
            p += 32;
        if (q >= u'A' && q <= u'Z')
            q += 32;
        if (p != q)
            return false;
    }
    return true;
}

const db::ColumnInfo* findColumn(const std::vector<db::ColumnInfo>& columns, const QString& name, bool exact)
{
    // Names of different lengths never match, not even without regard to
    // case, and an exact match needs no folding.
    for (const auto& c : columns)
        if (c.name.size() == name.size() && (c.name == name || (!exact && sameNameIgnoringCase(c.name, name))))
            return &c;
    return nullptr;
}

}  // namespace

void Entity::raiseAction(const QString& AttribName, TokenTypeEnum TokenType, qint32 StartIndex,
                         const QString& TokenValue, const TextSlice& SourceText, const QString& message)
{
    // Emitting without receivers costs less than asking for them first.
    emit OnParserAction(entityName_, AttribName, TokenType, StartIndex, TokenValue, SourceText, message);
    if (relay_)
        relay_->entityParserAction(entityName_, AttribName, TokenType, StartIndex, TokenValue, SourceText, message);
}

void Entity::fieldParserAction(const QString& AttribName, TokenTypeEnum TokenType, qint32 StartIndex,
                               const QString& TokenValue, const TextSlice& SourceText, const QString& message)
{
    GM_TRY {
        raiseAction(AttribName, TokenType, StartIndex, TokenValue, SourceText, message);
    } GM_CATCH("Entity.currentlyExtractingAttrib_OnParserAction(AttribName,TokenType,StartIndex,"
               "TokenValue,Message)",
               AttribName, qint32(TokenType), StartIndex, TokenValue, message)
}

db::Recordset Entity::Extract(QString& SrcHTML, bool UseTmpTbls, const QString& OverrideConnStr,
                              const QString& UniqueTblPrefix)
{
    TextSlice slice(SrcHTML);
    auto writeBack = [&] {
        if (slice.begin() != 0 || slice.length() != SrcHTML.size())
            SrcHTML = slice.toString();
    };
    try {
        Extract(slice, UseTmpTbls, OverrideConnStr, UniqueTblPrefix, nullptr, nullptr);
    } catch (...) {
        writeBack();
        throw;
    }
    writeBack();
    return db::Recordset();
}

void Entity::Extract(TextSlice& SrcHTML, bool UseTmpTbls, const QString& OverrideConnStr,
                     const QString& UniqueTblPrefix, ExtractionRun* run, EntityActionSink* relay)
{
    if (extracting_)
        throw Failure(model::err::kExtractionRunning, QStringLiteral("Entity.Extract"),
                      QStringLiteral("An extraction is already running for this dataset."));
    // Listeners may drop the last outside reference while the row runs.
    const auto self = weak_from_this().lock();
    extracting_ = true;
    relay_ = relay;
    struct Reset {
        Entity* e;
        ~Reset()
        {
            e->extracting_ = false;
            e->relay_ = nullptr;
        }
    } reset{this};
    if (run) {
        extractRow(SrcHTML, UseTmpTbls, OverrideConnStr, UniqueTblPrefix, *run);
        return;
    }
    ExtractionRun own;
    // The row is run again when the run says so (a connection the server
    // dropped, a column grown for its values): from the same text, with the
    // statistics it had before.
    const TextSlice original = SrcHTML;
    const auto stats = Metadata();
    const MetaEntity counted = *stats;
    for (;;) {
        try {
            extractRow(SrcHTML, UseTmpTbls, OverrideConnStr, UniqueTblPrefix, own);
        } catch (...) {
            if (own.retryDocument() != ExtractionRun::Retry::None) {
                SrcHTML = original;
                *stats = counted;
                continue;
            }
            try {
                own.commit();
            } catch (...) {
            }
            throw;
        }
        if (own.retryDocument() == ExtractionRun::Retry::None)
            break;
        SrcHTML = original;
        *stats = counted;
    }
    own.commit();
}

void Entity::extractRow(TextSlice& SrcHTML, bool UseTmpTbls, const QString& OverrideConnStr,
                        const QString& UniqueTblPrefix, ExtractionRun& run)
{
    TextSlice working;
    bool textRead = false;
    GM_TRY {
        // 1. The store and the table.
        QString cnStr = OverrideConnStr.isEmpty() ? dbConnStr_ : OverrideConnStr;
        if (cnStr.isEmpty())
            throw Failure(model::err::kNoConnectionString, QStringLiteral("Entity.Extract"),
                          QStringLiteral("Connection string not specified, or invalid connection string"));
        if (!UseTmpTbls) {
            const QString dbName = DataPage()->DBName();
            if (!dbName.isEmpty())
                cnStr = Database().ChangeDefaultDB(cnStr, dbName);
        }
        const ExtractionRun::OutputStore store = run.outputStore(cnStr);
        const db::StoreKind kind = store.kind;
        cnStr = store.cnStr;
        const QString table = OutputTableName(tableName_, UseTmpTbls, UniqueTblPrefix, kind);

        // 2. The row start.
        const qsizetype pos = findInitString(SrcHTML.view());
        raiseAction(QString(), EntityInit, qint32(pos + 1), initString_, SrcHTML, kFoundInit);
        working = pos >= 0 ? SrcHTML.mid(pos) : SrcHTML;
        textRead = true;

        // 3. The output row: the table's columns tell what it takes.
        db::Connection& conn = run.connection(cnStr);
        // Held by the run, which nothing else reaches while the row runs.
        const std::vector<db::ColumnInfo>& columns = run.columns(conn, cnStr, table);
        std::vector<QString> names;
        std::vector<Variant> values;
        auto assign = [&](const QString& name, const Variant& value) {
            for (size_t i = 0; i < names.size(); ++i) {
                if (names[i] == name) {
                    values[i] = value;
                    return;
                }
            }
            names.push_back(name);
            values.push_back(value);
        };

        // 4. The skip map of this row. The fields keep what the trial cut,
        // and the row below replays it when it cuts the same slice.
        const auto trialFields = Attributes();
        const std::vector<std::shared_ptr<Attrib>> armed(trialFields->begin(), trialFields->end());
        struct Disarm {
            Entity* entity;
            const std::vector<std::shared_ptr<Attrib>>& fields;
            ~Disarm()
            {
                for (const auto& f : fields)
                    f->armRowMemo(false);
                entity->rowRunning_ = false;
                entity->lastRow_ = RowCut();
            }
        } disarm{this, armed};
        for (const auto& f : armed)
            f->armRowMemo(true);
        rowRunning_ = true;
        const SkipMap map = FindBestSkipMap(working);
        pump::EventPump::instance().pumpOnce();

        // 5. The row text and what follows it.
        TextSlice row = GetCurrentEntText(working);
        pump::EventPump::instance().pumpOnce();
        const TextSlice after = working.mid(row.length());
        const qsizetype rowStart = row.begin();
        const qint64 rowNumber = run.beginRow(entityName_);
        bool anyFound = false;  // a row none of whose fields was found is no row of the page

        // 6. The fields. Nothing fails out of this loop; each outcome is counted.
        // A copy of the members: listeners may change the collection meanwhile,
        // and every field stays alive until its turn is over.
        const auto fields = Attributes();
        const std::vector<std::shared_ptr<Attrib>> members(fields->begin(), fields->end());
        const auto stats = Metadata();
        const auto pageName = [this] {
            const auto page = DataPage();
            if (!page)
                return QString();
            const auto doc = page->Doc();
            return doc ? doc->SourceUri() : page->DisplayName();
        };
        // A value longer than its text column (a workbook's columns hold what
        // a cell holds) is cut at a character boundary to what the column
        // holds, counted as the store counts it, and said, whatever the
        // field's size setting. An SQLite file holds text of any length
        // whatever its declared size, so there a field without a size (0 or
        // less) keeps the whole value. Numbers, dates and other typed columns
        // are never cut.
        const bool typeless = kind == db::StoreKind::SqliteFile || kind == db::StoreKind::OwnServer;
        // A user's MySQL/MariaDB text column too small for a value asks the
        // run to grow it (to what the document's values need, never past
        // cap, the field's size), and the document is run again on the
        // grown column: the value is no cut then. A column that holds no
        // more cuts it, and the cut is counted with the column's limit.
        const auto fitted = [&](const QString& value, const db::ColumnInfo& column, bool sized, qint32 cap) {
            if ((typeless && !sized) || !column.cutsText())
                return value;
            QString cut = column.fitted(value);
            if (cut.size() == value.size())
                return value;
            // A column the server refused to grow for the dataset gets the
            // value whole: the server refuses the row with its own reason.
            if (kind == db::StoreKind::MySql && Tbl::growthRefused(cnStr, table, column.name))
                return value;
            QString why;
            // A column of characters as long as the field grows no further.
            if (cap > 0 && (column.unit == db::SizeUnit::CodePoints || column.unit == db::SizeUnit::Utf16Units) &&
                column.definedSize >= cap)
                why = QStringLiteral("the dataset's field is %1 characters long").arg(cap);
            if (why.isEmpty() && kind == db::StoreKind::MySql) {
                qint64 chars = value.size();
                for (const QChar c : value)
                    chars -= c.isLowSurrogate() ? 1 : 0;
                if (run.wantsGrowth(cnStr, table, column.name, chars, cap))
                    return cut;
                why = run.growthLimit(cnStr, table, column.name);
            }
            if (why.isEmpty())
                why = QStringLiteral("the column's size");
            if (run.noteCut(entityName_, column.name, column.definedSize, column.unitName(), why))
                DictionaryUtils::Trace(QStringLiteral("The value for the column ") + column.name +
                                           QStringLiteral(" of dataset ") + entityName_ + QStringLiteral(" on page ") +
                                           pageName() + QStringLiteral(" has ") +
                                           QString::number(column.lengthOf(value)) + u' ' + column.unitName() +
                                           QStringLiteral("; the column holds ") +
                                           QString::number(column.definedSize) + QStringLiteral(": it is cut to ") +
                                           QString::number(column.lengthOf(cut)) +
                                           QStringLiteral(". It holds no more: ") + why + u'.',
                                       QStringLiteral("Extract"));
            return cut;
        };
        // The value a typed column receives: the text as given, which the
        // store keeps or refuses with its own reason (an SQLite column keeps
        // text that is no number as that text, by its affinity, and a STRICT
        // table refuses the row). An empty value is no value.
        const auto typedValue = [&](const QString& value, const db::ColumnInfo& column) {
            if (column.numeric && value.isEmpty())
                return Variant::null();
            if (column.unit == db::SizeUnit::Never && !typeless && value.isEmpty())
                return Variant::null();
            return Variant(value);
        };
        for (const auto& field : members) {
            if (IsSkipStep(field->Step(), map)) {
                pump::EventPump::instance().pumpOnce();
                continue;
            }
            enum class Outcome { Written, Untagged, TagMissing, MissingColumn, WriteFailed } outcome = Outcome::Written;
            QString failureText;
            try {
                const QString value = field->Extract(row, this);
                if (!field->lastStatus().failed())
                    anyFound = true;
                else if (field->IsUntagged())
                    outcome = Outcome::Untagged;
                else
                    outcome = Outcome::TagMissing;
                const db::ColumnInfo* column = findColumn(columns, field->ColumnName(), false);
                if (!column) {
                    outcome = Outcome::MissingColumn;
                } else {
                    assign(column->name, typedValue(fitted(value, *column, field->ColumnSize() > 0, field->ColumnSize()),
                                                     *column));
                }
            } catch (const Failure& f) {
                outcome = Outcome::WriteFailed;
                failureText = f.description();
            }
            if (outcome == Outcome::Untagged) {
                // Said once for the run; its column stays empty in every row.
                run.noteUntagged(entityName_, field->ColumnName());
            } else if (outcome == Outcome::TagMissing) {
                stats->IncrementErrorCount();
                if (field->lastStatus().number == model::err::kEndTagMissing)
                    run.noteEndTagMissing(entityName_, field->ColumnName(), field->EndTag(), rowNumber);
            } else if (outcome == Outcome::MissingColumn) {
                stats->IncrementErrorCount();
                run.noteError(model::err::kColumnNameMismatch, QStringLiteral("Entity.Extract"),
                              QStringLiteral("The actual database column name and the expected column name do not "
                                             "match.  The expected column name is: ") +
                                  field->ColumnName() +
                                  QStringLiteral(" Please ensure that a column with this name exists in the table ") +
                                  table + QStringLiteral(" in the target database.  "));
                SrcHTML = after;
                return;
            } else if (outcome == Outcome::WriteFailed) {
                stats->IncrementErrorCount();
                run.noteError(model::err::kFieldWriteFailed, QStringLiteral("Entity.Extract"),
                              QStringLiteral("During an extraction to the column ") + field->ColumnName() +
                                  QStringLiteral(" an error occurred.  This may be because the start or end tag for "
                                                 "the field is too short, the column size is too small or the column "
                                                 "may not exist."));
                // The row keeps the other fields' values.
            }
            pump::EventPump::instance().pumpOnce();
        }

        // 7. The row: what the fields left of it, then the text after it.
        working = TextSlice(SrcHTML.buffer(), row.begin(), row.length() + after.length());
        // Every pass ends past the row start it found, so the next pass finds
        // a later one and a page of n row starts takes at most n passes. A
        // field that was found consumed its start tag; a row where none was
        // found gives up its first character (the text from the row start
        // would find the same row again).
        if (working.begin() <= rowStart && !working.isEmpty())
            working = working.mid(std::min(rowStart + 1 - working.begin(), working.length()));
        if (!anyFound) {
            run.noteRowSkipped(entityName_);
            SrcHTML = working;
            return;
        }
        if (selectedMetaFields_) {
            stats->GetMetaFieldValues(selectedMetaFields_);
            for (const auto& meta : *selectedMetaFields_) {
                const db::ColumnInfo* column = findColumn(columns, meta->ColumnName(), true);
                if (column && column->definedSize > 0) {
                    const Variant text = metaText(meta->Value());
                    assign(column->name, text.isNull() ? text : typedValue(fitted(text.toString(), *column, true, 0), *column));
                }
            }
        }
        // A row whose statement ended the connection in an earlier pass of
        // this document is refused again without being sent.
        const Failure* known = run.knownRowRefusal(entityName_, rowNumber);
        const bool wasOpen = conn.isOpen();
        try {
            if (known)
                throw *known;
            conn.insertRow(table, names, values);
            lastRowNames_ = std::move(names);  // neither is used after the insert
            lastRowValues_ = std::move(values);
            lastRowPending_ = true;
            stats->IncrementExtractCount();
            run.noteRowWritten(cnStr, stats);
        } catch (const Failure& refused) {
            // A row the store refuses is the run's error, counted with the
            // dataset's statistics as well as in the run's tally.
            stats->IncrementErrorCount();
            if (run.errorCount() < ExtractionRun::kMaxTraceLines)
                DictionaryUtils::Trace(QStringLiteral("The row of dataset ") + entityName_ +
                                           QStringLiteral(" on page ") + pageName() +
                                           QStringLiteral(" was refused by the store: ") + refused.description(),
                                       QStringLiteral("Extract"));
            // The store's own reason is what the run's status says.
            run.noteError(model::err::kRowWriteFailed, QStringLiteral("Entity.Extract"), refused.description());
            // The server ended the connection on this row's statement (a
            // row past its max_allowed_packet): the document is run again
            // on a new connection without it (ExtractionRun::retryDocument).
            if (!known && wasOpen && !conn.isOpen())
                run.noteRowEndedConnection(entityName_, rowNumber, refused,
                                           conn.backend() ? conn.backend()->nativeError() : 0);
        }
        // 8.
        SrcHTML = working;
    } catch (...) {
        SrcHTML = textRead ? working : TextSlice();
        ::errors::rethrowWithFrame("Entity.Extract(SrcHTML,UseTmpTbls,OverrideConnStr,UniqueTblPrefix)",
                                   ::errors::argValues(SrcHTML.toString(), UseTmpTbls, OverrideConnStr,
                                                       UniqueTblPrefix));
    }
}

// ---- Skip maps ----

qint64 Entity::Summatorial(qint64 Num, qint64 Times)
{
    GM_TRY {
        if (Times == -1)
            Times = Num;
        qint64 sum = 0;
        for (qint64 i = 0; i < Times; ++i)
            sum += Num - i;
        return sum;
    } GM_CATCH("Entity.Summatorial(Num,Times)", qint32(Num), qint32(Times))
}

float Entity::CalcSuccessCoefficient(qint32 ErrCount, qint32 MinFailedStep, qint32 fieldCount)
{
    GM_TRY {
        if (fieldCount == 0)
            return 1.0E9f;  // what the division by zero gave
        const double errors = double(ErrCount);
        return float(errors * errors * double(Summatorial(fieldCount, ErrCount) + 1 - MinFailedStep) /
                     double(fieldCount));
    } GM_CATCH("Entity.CalcSuccessCoefficient(ErrCount,MinFailedStep)", ErrCount, MinFailedStep)
}

SkipMap Entity::GetSkipMap(qint64 BitMap, const SkipMap& BaseSkipMap)
{
    GM_TRY {
        SkipMap map = BaseSkipMap;
        for (size_t k = 0; k < map.size() && k < 63; ++k)
            map[k].Skip = (BitMap >> k) & 1;
        return map;
    } GM_CATCH("Entity.GetSkipMap(BitMap,BaseSkipMap)", qint32(BitMap), Variant::nothing())
}

bool Entity::IsSkipStep(qint32 StepNum, const SkipMap& map)
{
    for (const auto& item : map)
        if (item.Step == StepNum)
            return item.Skip;
    return false;
}

SkipMap Entity::GetBaseSkipMap()
{
    GM_TRY {
        SkipMap map;
        const auto fields = Attributes();
        for (qint32 i = 1; i <= fields->Count(); ++i) {
            pump::EventPump::instance().pumpOnce();
            const auto field = fields->Item(Variant(i));
            if (field->IsOptional())
                map.push_back({field->Step(), false});
        }
        return map;
    } GM_CATCH("Entity.GetBaseSkipMap())")
}

SkipMap Entity::chooseSkipMap(const SkipMap& base, const std::function<float(const SkipMap&)>& score)
{
    if (base.size() > size_t(kMaxSearchedOptionalFields))
        return base;
    try {
        const qint64 count = base.empty() ? 1 : (qint64(1) << base.size());
        SkipMap best = base;
        float bestScore = 0;
        for (qint64 i = 0; i < count; ++i) {
            SkipMap map = GetSkipMap(i, base);
            const float s = score(map);
            if (i == 0 || s < bestScore) {
                bestScore = s;
                best = map;
            }
            if (bestScore == 0)
                break;
        }
        return best;
    } catch (...) {
        return base;
    }
}

float Entity::ScoreSkipMap(const SkipMap& map, const TextSlice& row)
{
    try {
        const qsizetype at = findInitString(row.view());
        TextSlice t = at >= 0 ? row.mid(at) : row;
        qint32 errCount = 0;
        qint32 minFailedStep = 0;
        const auto fields = Attributes();
        const std::vector<std::shared_ptr<Attrib>> members(fields->begin(), fields->end());
        for (const auto& field : members) {
            if (IsSkipStep(field->Step(), map))
                continue;
            field->Extract(t, nullptr);
            if (field->lastStatus().failed()) {
                ++errCount;
                if (minFailedStep == 0 || field->Step() < minFailedStep)
                    minFailedStep = field->Step();
            }
        }
        return CalcSuccessCoefficient(errCount, minFailedStep, fields->Count());
    } catch (...) {
        return 1.0E9f;
    }
}

SkipMap Entity::FindBestSkipMap(const TextSlice& text)
{
    try {
        const TextSlice row = GetCurrentEntText(text);
        const SkipMap base = GetBaseSkipMap();
        // Without optional fields there is one map to choose. Its trial
        // changes nothing the row keeps (the row extracts every field again),
        // so it runs only for whoever listens to the fields' actions.
        if (base.empty()) {
            const auto fields = Attributes();
            if (std::none_of(fields->begin(), fields->end(),
                             [](const std::shared_ptr<Attrib>& f) { return f->hasParserActionListeners(); }))
                return base;
        }
        // A listener sees every trial's actions, as it always has; so does a
        // map the search leaves unsearched (chooseSkipMap takes the base).
        const auto fields = Attributes();
        if (base.size() > size_t(kMaxSearchedOptionalFields) ||
            std::any_of(fields->begin(), fields->end(),
                        [](const std::shared_ptr<Attrib>& f) { return f->hasParserActionListeners(); }))
            return chooseSkipMap(base, [&](const SkipMap& map) { return ScoreSkipMap(map, row); });
        return searchSkipMaps(base, row);
    } catch (...) {
        return SkipMap();
    }
}

namespace {

thread_local qint64 t_mapsWalkedFirst = 64;

// One field's cut of the row from one position. The fields cut in order,
// each from where the one before it stopped (a failed field leaves the
// position), so every trial is a path through these nodes.
struct CutNode {
    qsizetype pos = 0;
    qint32 field = 0;
    bool cut = false;     // Extract has run here
    bool failed = false;  // its status failed; the position stays
    bool threw = false;   // the trial scores 1.0E9
    qint32 taken = -1;    // the next field's node after this cut
    qint32 passed = -1;   // the next field's node when this field is skipped
};

}  // namespace

void Entity::setMapsWalkedFirst(qint64 count)
{
    t_mapsWalkedFirst = count;
}

SkipMap Entity::searchSkipMaps(const SkipMap& base, const TextSlice& row)
{
    // The choice chooseSkipMap makes over ScoreSkipMap (every map in index
    // order, the first lowest score kept, the search over once the lowest so
    // far is 0), with each (field, position) cut once: the work is at most
    // fields x positions cuts, plus a step of a few instructions for each of
    // the 2^kMaxSearchedOptionalFields maps at most (the named limit on the
    // search: below it every map is scored, as the trials were).
    try {
        const qint32 K = qint32(base.size());
        qsizetype at = -1;
        try {
            at = findInitString(row.view());
        } catch (...) {
            return base;  // every trial scores 1.0E9: the first map, the base
        }
        const TextSlice start = at >= 0 ? row.mid(at) : row;
        const qsizetype end = start.begin() + start.length();
        const auto fields = Attributes();
        const std::vector<std::shared_ptr<Attrib>> members(fields->begin(), fields->end());
        const qint32 fieldCount = fields->Count();
        const qint32 m = qint32(members.size());

        // The entry that decides each field (the first of its step) and the
        // field where each entry is first met (where the walk branches).
        std::vector<qint32> entryOf(size_t(m), -1);
        std::vector<char> branches(size_t(m), 0);
        std::vector<qint32> steps(static_cast<size_t>(m));
        std::vector<char> met(size_t(K), 0);
        quint32 deciding = 0;
        qint32 lastDecided = -1;
        for (qint32 j = 0; j < m; ++j) {
            steps[size_t(j)] = members[size_t(j)]->Step();
            for (qint32 k = 0; k < K; ++k) {
                if (base[size_t(k)].Step == steps[size_t(j)]) {
                    entryOf[size_t(j)] = k;
                    break;
                }
            }
            const qint32 k = entryOf[size_t(j)];
            if (k < 0)
                continue;
            lastDecided = j;
            if (!met[size_t(k)]) {
                met[size_t(k)] = 1;
                branches[size_t(j)] = 1;
                deciding |= quint32(1) << k;
            }
        }

        std::vector<CutNode> nodes;
        QHash<QPair<qint32, qsizetype>, qint32> nodeAt;
        auto nodeFor = [&](qint32 field, qsizetype pos) -> qint32 {
            if (field >= m)
                return -1;
            const auto key = qMakePair(field, pos);
            const auto found = nodeAt.constFind(key);
            if (found != nodeAt.constEnd())
                return found.value();
            nodes.push_back(CutNode{pos, field});
            const qint32 index = qint32(nodes.size() - 1);
            nodeAt.insert(key, index);
            return index;
        };
        auto cut = [&](qint32 index) -> const CutNode& {
            if (!nodes[size_t(index)].cut) {
                const qint32 j = nodes[size_t(index)].field;
                const qsizetype pos = nodes[size_t(index)].pos;
                TextSlice t(start.buffer(), pos, end - pos);
                bool failed = false;
                bool threw = false;
                try {
                    members[size_t(j)]->Extract(t, nullptr);
                    failed = members[size_t(j)]->lastStatus().failed();
                } catch (...) {
                    threw = true;
                }
                const qint32 taken = threw ? -1 : nodeFor(j + 1, failed ? pos : t.begin());
                CutNode& n = nodes[size_t(index)];
                n.cut = true;
                n.failed = failed;
                n.threw = threw;
                n.taken = taken;
            }
            return nodes[size_t(index)];
        };
        auto passOn = [&](qint32 index) -> qint32 {
            if (nodes[size_t(index)].passed < 0) {
                const qint32 next = nodeFor(nodes[size_t(index)].field + 1, nodes[size_t(index)].pos);
                nodes[size_t(index)].passed = next;
            }
            return nodes[size_t(index)].passed;
        };
        auto fail = [](qint32& errors, qint32& minFailed, qint32 step) {
            ++errors;
            if (minFailed == 0 || step < minFailed)
                minFailed = step;
        };

        // Past the last field a map decides, every trial cuts the same
        // fields: what they add is kept per (node, first failed step so far).
        struct Tail {
            qint32 errors = 0;
            qint32 minFailed = 0;
            bool threw = false;
        };
        QHash<QPair<qint32, qint32>, Tail> tails;
        auto tailOf = [&](qint32 index, qint32 minFailed) -> Tail {
            const auto key = qMakePair(index, minFailed);
            const auto found = tails.constFind(key);
            if (found != tails.constEnd())
                return found.value();
            Tail out;
            out.minFailed = minFailed;
            for (qint32 i = index; i >= 0;) {
                const CutNode& n = cut(i);
                if (n.threw) {
                    out.threw = true;
                    break;
                }
                if (n.failed)
                    fail(out.errors, out.minFailed, steps[size_t(n.field)]);
                i = n.taken;
            }
            tails.insert(key, out);
            return out;
        };

        // The float a trial's (errors, first failed step) gives, made once.
        QHash<QPair<qint32, qint32>, float> scoreMemo;
        auto scoreOf = [&](qint32 errors, qint32 minFailed) -> float {
            const auto key = qMakePair(errors, minFailed);
            const auto found = scoreMemo.constFind(key);
            if (found != scoreMemo.constEnd())
                return found.value();
            const float s = CalcSuccessCoefficient(errors, minFailed, fieldCount);
            scoreMemo.insert(key, s);
            return s;
        };

        const qint64 count = qint64(1) << K;
        qint64 chosen = 0;
        float best = 0;
        // Takes map i's score in index order; true once the search is over.
        auto take = [&](qint64 i, float s) {
            if (i == 0 || s < best) {
                best = s;
                chosen = i;
            }
            return best == 0;
        };

        // The first maps one by one, as the trials ran: a row that holds its
        // fields, or lacks only the first optional ones, is decided there
        // after a few cuts.
        auto walkMap = [&](quint32 mask) -> float {
            qint32 node = nodeFor(0, start.begin());
            qint32 errors = 0;
            qint32 minFailed = 0;
            for (qint32 j = 0; j < m; ++j) {
                const qint32 k = entryOf[size_t(j)];
                if (k >= 0 && ((mask >> k) & 1)) {
                    node = passOn(node);
                    continue;
                }
                const CutNode& n = cut(node);
                if (n.threw)
                    return 1.0E9f;
                if (n.failed)
                    fail(errors, minFailed, steps[size_t(j)]);
                node = n.taken;
            }
            return scoreOf(errors, minFailed);
        };
        qint64 i = 0;
        for (; i < count && i < t_mapsWalkedFirst; ++i) {
            if (take(i, walkMap(quint32(i) & deciding)))
                return GetSkipMap(chosen, base);
        }
        if (i == count)
            return GetSkipMap(chosen, base);

        // Where each field is decided by its own entry (no two fields share
        // a step), a map's index is the sum of 2^k over the entries it
        // skips, and a trial's outcome is its (errors, first failed step).
        // Field by field, each state (node, errors, first failed step) keeps
        // the least index that reaches it: two maps meeting in one state go
        // on alike. The least index of every outcome gives the choice:
        // the first map scoring 0 or less ends the search if it scores 0;
        // otherwise the first map of the lowest score wins.
        bool ownEntries = true;
        for (qint32 j = 0; j < m; ++j)
            ownEntries = ownEntries && (entryOf[size_t(j)] < 0 || branches[size_t(j)]);
        if (ownEntries && m < 4096) {
            std::vector<qint32> failedSteps{0};  // the values a first failed step takes; 0: none
            for (qint32 j = 0; j < m; ++j)
                if (std::find(failedSteps.begin(), failedSteps.end(), steps[size_t(j)]) == failedSteps.end())
                    failedSteps.push_back(steps[size_t(j)]);
            auto stepIndex = [&](qint32 step) {
                return qint32(std::find(failedSteps.begin(), failedSteps.end(), step) - failedSteps.begin());
            };
            // node + 1 (0: past the last field), errors, first failed step.
            auto key = [](qint32 node, qint32 errors, qint32 failed) {
                return (qint64(node + 1) << 24) | (qint64(errors) << 12) | qint64(failed);
            };
            QHash<qint64, qint64> layer;
            QHash<qint64, qint64> next;
            auto reach = [&](qint64 k, qint64 index) {
                const auto found = next.find(k);
                if (found == next.end())
                    next.insert(k, index);
                else if (index < found.value())
                    found.value() = index;
            };
            layer.insert(key(nodeFor(0, start.begin()), 0, 0), 0);
            qint64 threwAt = -1;  // the least index of a trial that threw
            for (qint32 j = 0; j < m; ++j) {
                next.clear();
                const qint32 k = entryOf[size_t(j)];
                for (auto it = layer.cbegin(); it != layer.cend(); ++it) {
                    const qint32 node = qint32(it.key() >> 24) - 1;
                    const qint32 errors = qint32((it.key() >> 12) & 0xFFF);
                    const qint32 failed = qint32(it.key() & 0xFFF);
                    const qint64 index = it.value();
                    if (k >= 0)
                        reach(key(passOn(node), errors, failed), index + (qint64(1) << k));
                    const CutNode& n = cut(node);
                    if (n.threw) {
                        if (threwAt < 0 || index < threwAt)
                            threwAt = index;
                        continue;
                    }
                    qint32 e = errors;
                    qint32 f = failed;
                    if (n.failed) {
                        qint32 minFailed = failedSteps[size_t(f)];
                        fail(e, minFailed, steps[size_t(j)]);
                        f = stepIndex(minFailed);
                    }
                    reach(key(n.taken, e, f), index);
                }
                layer.swap(next);
            }
            // Every outcome with its score and least index.
            struct Outcome {
                float score;
                qint64 index;
            };
            std::vector<Outcome> outcomes;
            for (auto it = layer.cbegin(); it != layer.cend(); ++it)
                outcomes.push_back({scoreOf(qint32((it.key() >> 12) & 0xFFF), failedSteps[size_t(it.key() & 0xFFF)]),
                                    it.value()});
            if (threwAt >= 0)
                outcomes.push_back({1.0E9f, threwAt});
            qint64 firstAtMostZero = -1;
            float itsScore = 0;
            float lowest = 0;
            for (const Outcome& o : outcomes) {
                if (o.score <= 0 && (firstAtMostZero < 0 || o.index < firstAtMostZero)) {
                    firstAtMostZero = o.index;
                    itsScore = o.score;
                }
                if (&o == &outcomes.front() || o.score < lowest)
                    lowest = o.score;
            }
            if (firstAtMostZero >= 0 && itsScore == 0)
                return GetSkipMap(firstAtMostZero, base);
            qint64 first = -1;
            for (const Outcome& o : outcomes)
                if (o.score == lowest && (first < 0 || o.index < first))
                    first = o.index;
            return GetSkipMap(first, base);
        }

        // Fields sharing an entry: every map is walked, sharing the cuts.
        std::vector<float> mapScore(size_t(count), 0.0f);
        // Depth first through the fields; a field that first meets an entry
        // tries both of its bits. Maps that differ only in entries deciding
        // no field score alike and share one slot (index & deciding).
        std::function<void(qint32, qint32, qint32, qint32, quint32, bool)> walk =
            [&](qint32 j, qint32 node, qint32 errors, qint32 minFailed, quint32 mask, bool threw) {
                for (; j < m; ++j) {
                    if (j > lastDecided) {
                        if (!threw) {
                            const Tail t = tailOf(node, minFailed);
                            threw = t.threw;
                            errors += t.errors;
                            minFailed = t.minFailed;
                        }
                        break;
                    }
                    const qint32 k = entryOf[size_t(j)];
                    bool skip = false;
                    if (branches[size_t(j)])
                        walk(j + 1, threw ? -1 : passOn(node), errors, minFailed, mask | (quint32(1) << k), threw);
                    else if (k >= 0)
                        skip = (mask >> k) & 1;
                    if (threw)
                        continue;
                    if (skip) {
                        node = passOn(node);
                        continue;
                    }
                    const CutNode& n = cut(node);
                    if (n.threw) {
                        threw = true;
                        continue;
                    }
                    if (n.failed)
                        fail(errors, minFailed, steps[size_t(j)]);
                    node = n.taken;
                }
                mapScore[size_t(mask)] = threw ? 1.0E9f : scoreOf(errors, minFailed);
            };
        walk(0, nodeFor(0, start.begin()), 0, 0, 0, false);
        for (; i < count; ++i) {
            if (take(i, mapScore[size_t(quint32(i) & deciding)]))
                break;
        }
        return GetSkipMap(chosen, base);
    } catch (...) {
        return base;
    }
}

TextSlice Entity::GetCurrentEntText(const TextSlice& SrcText) const
{
    GM_TRY {
        if (lastRow_.buffer == SrcText.buffer().constData() && lastRow_.begin == SrcText.begin()
            && lastRow_.length == SrcText.length() && lastRow_.initString == initString_)
            return lastRow_.row;
        const qsizetype p0 = findInitString(SrcText.view());
        TextSlice row = SrcText;
        if (p0 >= 0) {
            const qsizetype p1 = findInitString(SrcText.view(), p0 + 1);
            if (p1 >= 0)
                row = SrcText.mid(p0, p1 - p0);
        }
        if (rowRunning_)
            lastRow_ = {SrcText.buffer().constData(), SrcText.begin(), SrcText.length(), initString_, row};
        return row;
    } GM_CATCH("Entity.GetCurrentEntText(SrcText)", SrcText.toString())
}
