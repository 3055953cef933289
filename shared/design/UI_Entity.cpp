/*
 * Turns the user's marks on a page into extraction settings and keeps them beside the wrapped
 * run-time dataset. Names, ids and the initialization string are forwarded to that object, while
 * positions, counts and the dirty flag live here; Save and Load handle both halves. CalcInitStr
 * needs startPos and OccurCount set first, EstimateOccurCount only startPos. The field collection
 * and an unlinked datapage are fetched on first use and kept. Several methods call
 * shared_from_this, so an instance has to be owned by a shared_ptr, as create() arranges.
 */
#include "shared/design/UI_Entity.h"

#include <QtMath>
#include <vector>

#include "errors/ExceptionHandler.h"
#include "platform/pump/EventPump.h"
#include "platform/runtime/Failure.h"
#include "shared/design/DesignErrors.h"
#include "shared/design/DirtySetter.h"
#include "shared/design/OccurCountTable.h"
#include "shared/design/UI_Attrib.h"
#include "shared/design/UI_Attributes.h"
#include "shared/design/UI_DataPage.h"
#include "shared/design/UI_Entities.h"
#include "shared/model/Entity.h"
#include "shared/rulesdb/D_Entity.h"
#include "shared/rulesdb/D_UI_Entity.h"
#include "shared/rulesdb/Database.h"

namespace {

const QString kNoInitStringText = QStringLiteral(
    "Could not find a suitable Initialization String for the Entity.  "
    "Please check that you counted the number of time the Entity occurs accurately and try again.  "
    "If this does not resolve the issue, make sure the Start Position of the Entity is correctly selected. "
    "If that still doesn't resolve the issue try selecting the beginning of another entity of the same type on "
    "this page.  "
    "Finally, if that doesn't work there is probably not a valid initialization string for this entity. "
    "You can always try setting it manually, but do so only if you know what you are doing.");

}  // namespace

UI_Entity::UI_Entity() = default;

UI_Entity::~UI_Entity() = default;

std::shared_ptr<UI_Entity> UI_Entity::create()
{
    // make_shared cannot reach the private constructor, hence the plain new.
    std::shared_ptr<UI_Entity> dataset(new UI_Entity());
    // The leading colons are needed: inside this class the plain name Entity means the accessor
    // method.
    dataset->entity_ = ::Entity::create();
    dataset->setAutoCalcColumnSize(true);
    dataset->setDescription(QString());
    return dataset;
}

QString UI_Entity::typeName() const { return QStringLiteral("UI_Entity"); }

db::Recordset UI_Entity::Extract(QString& SrcHTML, bool UseTmpTbls, const Variant& OverrideConnStr)
{
    GM_TRY { return Entity()->Extract(SrcHTML, UseTmpTbls, OverrideConnStr.toString(), QString()); }
    GM_CATCH("UI_Entity.Extract(SrcHTML,UseTmpTbls,OverrideConnStr)", SrcHTML, UseTmpTbls, OverrideConnStr)
}

bool UI_Entity::CreateTable(bool UseTmpTbls, const QString& OverrideConnStr, const QString& OverrideDBName)
{
    GM_TRY { return Entity()->CreateTable(UseTmpTbls, OverrideConnStr, OverrideDBName, QString()); }
    GM_CATCH("UI_Entity.CreateTable(UseTmpTbls,OverrideConnStr,OverrideDBName)", UseTmpTbls, OverrideConnStr,
             OverrideDBName)
}

// Builds a second collection and swaps it in at the end through setAttributes, which also marks
// the dataset dirty. Fields with Attributestart 40, 10 and 10 come out as the first 10 with step
// 1, the second 10 with step 2 and the 40 with step 3.
void UI_Entity::CalcAttributeOrder()
{
    GM_TRY
    {
        const auto self = shared_from_this();
        const std::shared_ptr<UI_Attributes> current = Attributes();
        // The order first: repeatedly the smallest Attributestart, the
        // earlier field winning ties, is a stable sort.
        std::vector<std::shared_ptr<UI_Attrib>> order(current->begin(), current->end());
        std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
            return a->Attributestart() < b->Attributestart();
        });
        // Steps are 16-bit: nothing changes unless every field fits.
        if (order.size() > size_t(32767))
            raiseRuntime(6);
        auto reordered = std::make_shared<UI_Attributes>();
        reordered->setUIEntity(self);
        qint32 step = 1;
        for (const auto& field : order) {
            field->setStep(qint16(step));
            reordered->Add(field, QString(), step, false);
            ++step;
        }
        setAttributes(reordered);
    }
    GM_CATCH("UI_Entity.CalcAttributeOrder")
}

// Shares 80 percent of the provider's page length among the fields in proportion to
// AttributeLength. With a PageLength of 8000 and lengths of 10 and 30 the factor is 6400 / 40 =
// 160, giving 1600 and 4800; a MaxVarcharSize of 4000 would cut the second to 4000. A provider
// without a row of its own uses the row named Default.
void UI_Entity::CalcColSizes()
{
    GM_TRY
    {
        QString provider = Entity()->DataProviderName();
        if (provider.isEmpty())
            provider = QStringLiteral("SQLOLEDB");
        Database database;
        db::Recordset row = database.GetProviderProperties(provider);
        if (row.recordCount() == 0)
            row = database.GetProviderProperties(QStringLiteral("Default"));
        row.moveFirst();
        const qint32 pageLength = rt::CLng(row.value(QStringLiteral("PageLength")));
        const qint32 maxVarchar = rt::CLng(row.value(QStringLiteral("MaxVarcharSize")));
        if (pageLength <= 0 || maxVarchar <= 0) {
            // Switched off before the throw, so the setting stays off after the caller has handled
            // the failure.
            setAutoCalcColumnSize(false);
            throw Failure(design::err::kNoColumnSizes, QStringLiteral("UI_Entity.CalcColSizes"),
                          QStringLiteral("Cannot automatically calculate column sizes for this provider.  You must "
                                         "manually set the column size."));
        }
        const std::shared_ptr<UI_Attributes> fields = Attributes();
        double sum = 0;
        for (const auto& field : *fields)
            sum += field->AttributeLength();
        const double factor = sum == 0 ? 0.0 : pageLength * 0.8 / sum;
        for (const auto& field : *fields) {
            // Rounding down keeps the sum within the 80 percent share. When the lengths add up to
            // 0 the factor is 0, and each size becomes 0.
            const double size = std::floor(field->AttributeLength() * factor);
            // The limit is tested on the double, so a value too large for 32 bits is replaced
            // before it would be converted.
            field->setColumnSize(size >= maxVarchar ? maxVarchar : qint32(size));
        }
    }
    GM_CATCH("UI_Entity.CalcColSizes")
}

// Grows the text at startPos one character at a time, from length 2, until its count equals
// occurCount_. For three rows that open with a tr tag, the first two characters also begin td and
// table tags and occur too often, while the first three fit. startPos_ is 1-based, so the table
// and mid() both take startPos_ - 1.
QString UI_Entity::CalcInitStr(const QString& SrcHTML)
{
    GM_TRY
    {
        const QString source = QStringLiteral("UI_Entity.CalcInitStr");
        if (startPos_ < 1)
            throw Failure(design::err::kBadStartPos, source,
                          QStringLiteral("The Start Position provided for the entity is invalid.  It must have a "
                                         "value of 1 or greater."));
        if (occurCount_ < 1)
            throw Failure(design::err::kBadOccurCount, source,
                          QStringLiteral("The number of occurences provided for the entity is invalid.  It must "
                                         "have a value of 1 or greater."));
        const double room = double(SrcHTML.size() - startPos_ + 1) / double(occurCount_);
        const OccurCountTable table(SrcHTML, startPos_ - 1);
        for (qint32 length = 2;; ++length) {
            // room is the average number of characters per occurrence between the start and the
            // end of the text. With 300 characters, a start of 101 and 4 occurrences it is 200 / 4
            // = 50, so lengths 2 to 49 are tried and 50 fails. A start beyond the text fails on
            // the first pass.
            if (room <= length)
                throw Failure(design::err::kNoInitString, source, kNoInitStringText);
            // The count has to match exactly: if it drops from above occurCount_ to below it, the
            // loop goes on until room runs out.
            if (table.count(length, occurCount_) == occurCount_) {
                const QString result = SrcHTML.mid(startPos_ - 1, length);
                // Stored only on success; a failed search leaves the earlier InitString in place.
                Entity()->setInitString(result);
                return result;
            }
        }
    }
    GM_CATCH("UI_Entity.CalcInitStr(SrcHTML)", SrcHTML)
}

// Length of the run of tags (and the white space between them) that starts
// at from, with the blanks before its first tag (a row indented on a line of
// its own is preceded by its indentation); 0 when no tag follows.
static qint32 leadingTagsLength(const QString& text, qint32 from)
{
    qint32 at = from;
    // Only blanks are skipped ahead of the first tag, while other white space may also stand
    // between tags. Two blanks, a 4-character tag, one blank, another 4-character tag and then a
    // word give 2 + 4 + 1 + 4 = 11.
    while (at < text.size() && text[at] == u' ')
        ++at;
    qint32 end = from;
    while (at < text.size() && text[at] == u'<') {
        const qsizetype close = text.indexOf(u'>', at);
        if (close < 0)
            break;
        at = qint32(close + 1);
        // Moved only past a closed tag, so white space after the last tag is not counted.
        end = at;
        while (at < text.size() && text[at].isSpace())
            ++at;
    }
    return end - from;
}

// Lists each new lower count as the candidate at startPos grows, beginning below one hundredth of
// the text size. For 1000 characters that limit is 10, and counts of 40, 12, 6, 6, 3 and 1 for
// lengths 2 to 7 list 6, 3 and 1. A text under 150 characters rounds to 1 or 0, which ends the
// walk at once and leaves the result to the tag count at the end.
QVector<qint32> UI_Entity::EstimateOccurCount(const QString& SrcText)
{
    GM_TRY
    {
        // Pending events run after each length: whatever they drop, this
        // dataset stays alive until the estimate ends.
        const auto self = shared_from_this();
        emit OnOccurCtEstBegin();
        const qint32 threshold0 = qint32(rt::roundHalfEven(double(SrcText.size()) / 100.0));
        qint32 threshold = threshold0;
        QVector<qint32> found;
        qint32 tableStart = -1;
        std::unique_ptr<OccurCountTable> table;
        for (qint32 length = 2;; ++length) {
            const qint32 start = startPos_;  // read anew for every length
            // Counts only fall, and every candidate occurs at least once, so
            // nothing more can be listed once the threshold is 1 or less.
            if (start < 1 || start > SrcText.size() || threshold <= 1)
                break;
            // A table belongs to one start position: it is kept while startPos_ stays put and
            // rebuilt when an event handler has moved it.
            if (!table || tableStart != start) {
                table = std::make_unique<OccurCountTable>(SrcText, start - 1);
                tableStart = start;
            }
            const qint32 n = table->count(length, threshold0);
            // Strictly less, so lengths with the same count are listed once and found stays in
            // falling order, which the insertion further down relies on.
            if (n < threshold) {
                found.append(n);
                // Progress rises as the count falls: with a limit of 10, counts of 6, 3 and 1
                // report 4, 7 and 9.
                emit OnOccurCtEstProgressChange(threshold0 - n, threshold0);
                threshold = n;
            }
            pump::EventPump::instance().pumpOnce();
            // The candidate has reached the end of the text: it cannot grow.
            if (n <= 1 || length >= table->tailLength())
                break;
        }
        // A row found in the source begins with its own start tags. On a
        // page of short rows their count can stand at or above the first
        // threshold, so the walk above never lists it, yet it is the count a
        // person looks for: it is listed in its place when it is missing.
        const qint32 start = startPos_;
        const qint32 tags = start >= 1 && start <= SrcText.size() ? leadingTagsLength(SrcText, start - 1) : 0;
        if (tags >= 2) {
            // Still null when the walk stopped before its first count, as on a text of 140
            // characters; three rows with the same start tags then give 0 and 3 as the whole
            // result.
            if (!table || tableStart != start)
                table = std::make_unique<OccurCountTable>(SrcText, start - 1);
            const qint32 n = table->count(tags);
            // A count of 1 is no repeated row, and a count the walk has listed is not entered
            // twice.
            if (n > 1 && !found.contains(n)) {
                qsizetype at = 0;
                while (at < found.size() && found[at] > n)
                    ++at;
                // Keeps the falling order: 12 goes in front of 6, 3 and 1, while 4 would go
                // between 6 and 3.
                found.insert(at, n);
                emit OnOccurCtEstProgressChange(std::max(0, threshold0 - n), threshold0);
            }
        }
        emit OnOccurCtEstComplete();
        if (!found.isEmpty())
            found.prepend(0);
        return found;
    }
    GM_CATCH("UI_Entity.EstimateOccurCount(SrcText)", SrcText)
}

// Saves the datapage, then the run-time dataset, then this object's own row. A calculated table
// name is set before the run-time dataset is saved, so that the new name is the one stored.
// isDirty_ is cleared last, so a step that throws leaves the dataset marked as changed.
bool UI_Entity::Save()
{
    GM_TRY
    {
        const auto self = shared_from_this();
        const std::shared_ptr<UI_DataPage> page = DataPage();
        page->Save();
        if (page->CalcObjNames())
            CalculateTableName();
        Entity()->Save();
        D_UI_Entity().Save(Id(), startPos_, endPos_, occurCount_, autoCalcColumnSize_, selStart_, selLength_,
                           subSelStart_, subSelLength_);
        isDirty_ = false;
        return true;
    }
    GM_CATCH("UI_Entity.Save")
}

// The id is copied before anything is deleted, and self keeps the object alive while the
// collections drop what may be the last references to it. The stored records go first: if either
// delete throws, the datapage still lists the dataset.
void UI_Entity::Delete()
{
    GM_TRY
    {
        const auto self = shared_from_this();
        const QString id = Id();
        Entity()->Delete();
        D_Entity().Delete(id);
        if (const auto page = DataPage()) {
            // Remove also matches the Id of a dataset filed under another key and raises nothing
            // when there is no match, so a dataset that is in only one of the two collections
            // needs no special case.
            page->Entities()->Remove(Variant(id));
            page->RootEntities()->Remove(Variant(id));
        }
    }
    GM_CATCH("UI_Entity.Delete")
}

bool UI_Entity::Load(const QString& Id)
{
    GM_TRY
    {
        Entity()->Load(Id);
        db::Recordset rs = D_UI_Entity().Selectx(Id);
        rs.moveFirst();
        const auto take = [&rs](const char* name, qint32& field) {
            const Variant v = rs.value(QString::fromLatin1(name));
            // A null column leaves the member as it was: 0 in a new object, the earlier value in
            // one that is loaded again.
            if (!v.isNull())
                field = v.toInt32();
        };
        take("StartPos", startPos_);
        take("EndPos", endPos_);
        take("OccurCount", occurCount_);
        take("SelStart", selStart_);
        take("SelLength", selLength_);
        take("SubSelStart", subSelStart_);
        take("SubSelLength", subSelLength_);
        autoCalcColumnSize_ = rt::CBool(rs.value(QStringLiteral("AutoCalcColumnSize")));
        isDirty_ = false;
        return true;
    }
    GM_CATCH("UI_Entity.Load(Id)", Id)
}

// Fixes the value type at qint32, so the bool AutoCalcColumnSize has its setter written out below.
// The method name takes Name as spelled, so startPos with a small s defines setstartPos.
#define UI_ENTITY_SETTER(Name, Label, member) GM_DIRTY_SETTER(UI_Entity, Name, Label, qint32, member)

UI_ENTITY_SETTER(OccurCount, "OccurCount", occurCount_)
UI_ENTITY_SETTER(EndPos, "EndPos", endPos_)
UI_ENTITY_SETTER(startPos, "StartPos", startPos_)
UI_ENTITY_SETTER(SelStart, "SelStart", selStart_)
UI_ENTITY_SETTER(SelLength, "SelLength", selLength_)
UI_ENTITY_SETTER(SubSelStart, "SubSelStart", subSelStart_)
UI_ENTITY_SETTER(SubSelLength, "SubSelLength", subSelLength_)

#undef UI_ENTITY_SETTER

void UI_Entity::setAutoCalcColumnSize(bool vData)
{
    GM_TRY
    {
        autoCalcColumnSize_ = vData;
        isDirty_ = true;
    }
    GM_CATCH("UI_Entity.AutoCalcColumnSize(vData)", vData)
}

db::Recordset UI_Entity::CustomColumns()
{
    GM_TRY { return Entity()->CustomColumns(); }
    GM_CATCH("UI_Entity.CustomColumns")
}

// Creates the run-time dataset when there is none yet, so the forwarding methods call through the
// result without a null check.
std::shared_ptr<::Entity> UI_Entity::Entity()
{
    if (!entity_)
        entity_ = ::Entity::create();
    return entity_;
}

std::shared_ptr<UI_Entities> UI_Entity::ChildrenOnPage() { return std::make_shared<UI_Entities>(); }

// One query lists the field ids, then each field is loaded on its own. A load that throws leaves
// attributes_ null and is repeated in full on the next read; a dataset without fields keeps its
// empty collection and is not queried again.
std::shared_ptr<UI_Attributes> UI_Entity::Attributes()
{
    GM_TRY
    {
        if (!attributes_) {
            auto fields = std::make_shared<UI_Attributes>();
            fields->setUIEntity(shared_from_this());
            db::Recordset rows = D_UI_Entity().GetAttributes(Entity()->Id());
            if (rows.recordCount() > 0) {
                for (rows.moveFirst(); !rows.eof(); rows.moveNext()) {
                    auto field = UI_Attrib::create();
                    const QString id = rows.value(QStringLiteral("A_Id")).toString();
                    field->Load(id);
                    fields->Add(field, id, field->Step(), false);
                }
            }
            // Assigned directly, because setAttributes would mark the dataset dirty for a mere
            // read.
            attributes_ = fields;
        }
        return attributes_;
    }
    GM_CATCH("UI_Entity.Attributes")
}

void UI_Entity::setAttributes(const std::shared_ptr<UI_Attributes>& col)
{
    GM_TRY
    {
        attributes_ = col;
        isDirty_ = true;
    }
    GM_CATCH("UI_Entity.Attributes(col)", col)
}

std::shared_ptr<MetaFields> UI_Entity::SelectedMetaFields() { return Entity()->SelectedMetaFields(); }

bool UI_Entity::IsPKSurrogate() { return Entity()->IsPKSurrogate(); }
// The forwarding setters leave isDirty_ alone.
void UI_Entity::setIsPKSurrogate(bool vData) { Entity()->setIsPKSurrogate(vData); }
qint16 UI_Entity::OnPageOrder() { return Entity()->OnPageOrder(); }
void UI_Entity::setOnPageOrder(qint16 vData) { Entity()->setOnPageOrder(vData); }
QString UI_Entity::InitString() { return Entity()->InitString(); }
void UI_Entity::setInitString(const QString& vData) { Entity()->setInitString(vData); }
QString UI_Entity::PKColumn() { return Entity()->PKColumn(); }
void UI_Entity::setPKColumn(const QString& vData) { Entity()->setPKColumn(vData); }
QString UI_Entity::TableName() { return Entity()->TableName(); }
void UI_Entity::setTableName(const QString& vData) { Entity()->setTableName(vData); }
QString UI_Entity::EntityName() { return Entity()->EntityName(); }
void UI_Entity::setEntityName(const QString& vData) { Entity()->setEntityName(vData); }
QString UI_Entity::Description() { return Entity()->Description(); }
void UI_Entity::setDescription(const QString& vData) { Entity()->setDescription(vData); }
QString UI_Entity::DBConnStr() { return Entity()->DBConnStr(); }
void UI_Entity::setDBConnStr(const QString& vData) { Entity()->setDBConnStr(vData); }
QString UI_Entity::Id() { return Entity()->Id(); }
void UI_Entity::setId(const QString& vData) { Entity()->setId(vData); }
QString UI_Entity::ParentEntityID() { return Entity()->ParentEntityID(); }
void UI_Entity::setParentEntityID(const QString& vData) { Entity()->setParentEntityID(vData); }
QString UI_Entity::DatapageId() { return Entity()->DatapageId(); }
void UI_Entity::setDatapageId(const QString& vData) { Entity()->setDatapageId(vData); }

// Passes the present TableName, not EntityName, through MakeName with the dataset's connection
// string, so a base name has to be set first.
void UI_Entity::CalculateTableName()
{
    GM_TRY { setTableName(Database().MakeName(TableName(), DBConnStr())); }
    GM_CATCH("UI_Entity.CalculateTableName")
}

// A live link wins over a datapage loaded here. When the link was never set or its datapage is
// gone, the one named by DatapageId is loaded once and held.
std::shared_ptr<UI_DataPage> UI_Entity::DataPage()
{
    GM_TRY
    {
        if (auto linked = dataPageLink_.lock())
            return linked;
        if (!ownDataPage_) {
            auto page = UI_DataPage::create();
            page->Load(DatapageId());
            // Kept only after Load has returned, so a failed load is tried again on the next call.
            ownDataPage_ = page;
        }
        return ownDataPage_;
    }
    GM_CATCH("UI_Entity.DataPage")
}

// Drops a datapage this dataset had loaded for itself, so it cannot come back in place of the
// owner's when the link expires.
void UI_Entity::setDataPage(const std::shared_ptr<UI_DataPage>& DPage)
{
    GM_TRY
    {
        dataPageLink_ = DPage;
        ownDataPage_.reset();
    }
    GM_CATCH("UI_Entity.DataPage(DPage)", DPage)
}

// Makes the same choice as DataPage() but never loads, so the result can be null.
std::shared_ptr<UI_DataPage> UI_Entity::linkedDataPage() const
{
    if (auto linked = dataPageLink_.lock())
        return linked;
    return ownDataPage_;
}
