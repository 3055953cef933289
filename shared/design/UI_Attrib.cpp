/*
 * Joins a field's design data, such as its marked position, selection and minimum tag lengths, to
 * the Attrib that holds its column, step, tags and id. Accessors for the latter forward to
 * Attrib(), while the design values live in members here. CalcTags turns the marked position into
 * start and end tags, using the neighbouring fields or the row as limits, and puts them in the
 * Attrib. Save writes the dataset, then the Attrib, then the design row; Load reads the Attrib and
 * the design row back. The dataset comes from a weak link or, failing that, from a copy loaded on
 * demand.
 */
#include "shared/design/UI_Attrib.h"

#include "errors/ExceptionHandler.h"
#include "platform/reflect/TypeInfo.h"
#include "platform/runtime/Failure.h"
#include "shared/design/DesignErrors.h"
#include "shared/design/DirtySetter.h"
#include "shared/design/TagCalculator.h"
#include "shared/design/UI_Attributes.h"
#include "shared/design/UI_DataPage.h"
#include "shared/design/UI_Entity.h"
#include "shared/model/Attrib.h"
#include "shared/rulesdb/D_Attrib.h"
#include "shared/rulesdb/D_UI_Attrib.h"
#include "shared/rulesdb/Database.h"
#include "shared/text/XmlSerializer.h"

namespace {

// Every readable property but EnableManualEdit: the stored settings carry
// that flag alone.
const QString kIgnoreList = QStringLiteral(
    "UI_Attrib.Attrib;UI_Attrib.AttributeText;UI_Attrib.SubSelAttribStart;UI_Attrib.AttributeLength;"
    "UI_Attrib.AttributeStart;UI_Attrib.SelectionLength;UI_Attrib.SelectionStart;UI_Attrib.DisplayName;"
    "UI_Attrib.Description;UI_Attrib.StartTagMinLength;UI_Attrib.EndTagMinLength;UI_Attrib.ColumnType;"
    "UI_Attrib.ColumnSize;UI_Attrib.IsPK;UI_Attrib.Step;UI_Attrib.EntityId;UI_Attrib.StartTag;UI_Attrib.EndTag;"
    "UI_Attrib.ColumnName;UI_Attrib.IsOptional;UI_Attrib.UIEntity;UI_Attrib.IsDirty;UI_Attrib.Id");

}  // namespace

UI_Attrib::UI_Attrib() = default;

UI_Attrib::~UI_Attrib() = default;

// CalcTags, Delete and Save call shared_from_this(), so the object must be held by a shared_ptr,
// as it is here. The minimum tag lengths 3 and 2 are only starting values: CalcTags lowers them
// where there is too little room around the field.
std::shared_ptr<UI_Attrib> UI_Attrib::create()
{
    std::shared_ptr<UI_Attrib> field(new UI_Attrib());
    field->attrib_ = ::Attrib::create();
    field->setStartTagMinLength(3);
    field->setEndTagMinLength(2);
    field->attrib_->setIsOptional(false);
    return field;
}

QString UI_Attrib::typeName() const { return QStringLiteral("UI_Attrib"); }

// The table is built on the first call and shared by all instances. Entries given no setter
// (EntityId, IsDirty, Id) are read-only through it. A readable property added here must also go
// into kIgnoreList, or it ends up in the stored settings.
const TypeInfo& UI_Attrib::typeInfo() const
{
    static const TypeInfo info =
        TypeInfo::Builder<UI_Attrib>(QStringLiteral("UI_Attrib"))
            .text(QStringLiteral("AttributeText"), &UI_Attrib::AttributeText, &UI_Attrib::setAttributeText)
            .int32(QStringLiteral("SubSelAttribStart"), &UI_Attrib::SubSelAttribStart,
                   &UI_Attrib::setSubSelAttribStart)
            .int32(QStringLiteral("AttributeLength"), &UI_Attrib::AttributeLength, &UI_Attrib::setAttributeLength)
            .int32(QStringLiteral("AttributeStart"), &UI_Attrib::Attributestart, &UI_Attrib::setAttributestart)
            .int32(QStringLiteral("SelectionLength"), &UI_Attrib::SelectionLength, &UI_Attrib::setSelectionLength)
            .int32(QStringLiteral("SelectionStart"), &UI_Attrib::SelectionStart, &UI_Attrib::setSelectionStart)
            .text(QStringLiteral("DisplayName"), &UI_Attrib::DisplayName, &UI_Attrib::setDisplayName)
            .text(QStringLiteral("Description"), &UI_Attrib::Description, &UI_Attrib::setDescription)
            .int32(QStringLiteral("StartTagMinLength"), &UI_Attrib::StartTagMinLength,
                   &UI_Attrib::setStartTagMinLength)
            .int32(QStringLiteral("EndTagMinLength"), &UI_Attrib::EndTagMinLength, &UI_Attrib::setEndTagMinLength)
            .boolean(QStringLiteral("EnableManualEdit"), &UI_Attrib::EnableManualEdit,
                     &UI_Attrib::setEnableManualEdit)
            .text(QStringLiteral("ColumnType"), &UI_Attrib::ColumnType, &UI_Attrib::setColumnType)
            .int32(QStringLiteral("ColumnSize"), &UI_Attrib::ColumnSize, &UI_Attrib::setColumnSize)
            .boolean(QStringLiteral("IsPK"), &UI_Attrib::IsPK, &UI_Attrib::setIsPK)
            .int16(QStringLiteral("Step"), &UI_Attrib::Step, &UI_Attrib::setStep)
            .text(QStringLiteral("EntityId"), &UI_Attrib::EntityId)
            .text(QStringLiteral("StartTag"), &UI_Attrib::StartTag, &UI_Attrib::setStartTag)
            .text(QStringLiteral("EndTag"), &UI_Attrib::EndTag, &UI_Attrib::setEndTag)
            .text(QStringLiteral("ColumnName"), &UI_Attrib::ColumnName, &UI_Attrib::setColumnName)
            .boolean(QStringLiteral("IsOptional"), &UI_Attrib::IsOptional, &UI_Attrib::setIsOptional)
            .boolean(QStringLiteral("IsDirty"), &UI_Attrib::IsDirty)
            .text(QStringLiteral("Id"), &UI_Attrib::Id)
            .build();
    return info;
}

// Creates an empty Attrib when there is none, for instance after setAttrib was given null, so the
// forwarding accessors can use the result unchecked.
std::shared_ptr<::Attrib> UI_Attrib::Attrib()
{
    if (!attrib_)
        attrib_ = ::Attrib::create();
    return attrib_;
}

void UI_Attrib::setAttrib(const std::shared_ptr<::Attrib>& vData)
{
    GM_TRY { attrib_ = vData; }
    GM_CATCH("UI_Attrib.Attrib(vData)", nullptr)
}

// Works out the window the tags may use, from position p + 1 to n, lowers the minimum tag lengths
// to fit it, and lets TagCalculator grow both tags inside it. Positions are 1-based in SrcHTML.
// Blanks in the tags are kept, since AllowSpaces is passed as true. The tags reach the Attrib only
// after both were found, so a failure leaves the old ones in place, though a minimum already
// lowered stays lowered and is used by the next call.
bool UI_Attrib::CalcTags(const QString& SrcHTML)
{
    GM_TRY
    {
        const auto self = shared_from_this();
        const std::shared_ptr<UI_Entity> dataset = UIEntity();
        const qint32 start = attributeStart_;
        const qint32 length = attributeLength_;
        if (start < 1)
            throw Failure(design::err::kBadAttributeStart, QStringLiteral("UI_Attrib.CalcTags"),
                          QStringLiteral("Cannot calculate tags because the attribute start position is invalid."));
        if (length < 1)
            throw Failure(design::err::kBadAttributeLength, QStringLiteral("UI_Attrib.CalcTags"),
                          QStringLiteral("Cannot calculate tags because the attribute length is invalid."));

        // Neighbours by step; of equal steps the last in collection order wins.
        std::shared_ptr<UI_Attrib> previous;
        std::shared_ptr<UI_Attrib> next;
        const qint16 step = Step();
        if (step > 0 && dataset) {
            // For step 3 the neighbours are steps 2 and 4. A field with step 0 or below skips this
            // search and is limited by the row alone.
            for (const auto& field : *dataset->Attributes()) {
                const qint16 s = field->Step();
                if (s == step + 1)
                    next = field;
                else if (s == step - 1)
                    previous = field;
            }
        }
        // P: the last position before the window. Without a previous field
        // the window opens at the row's first character, where the engine
        // starts its search for the field's start tag.
        qint32 p = previous ? previous->Attributestart() + previous->AttributeLength() - 1 : 0;
        if (p <= 0) {
            // Also reached when the previous field has no position yet: start 0 and length 0 give
            // p = -1. A row starting at 100 gives p = 99, so the window opens at 100; without a
            // row start it opens at the text's first character.
            const qint32 rowStart = dataset ? dataset->startPos() : 0;
            p = rowStart > 0 ? rowStart - 1 : 0;
        }
        qint32 n = next ? next->Attributestart() : 0;
        if (n <= 0) {
            // A next field that is not marked yet (start 0) falls back to the row's end as well.
            // The value -1 means no limit: the check below is skipped and the calculator runs to
            // the end of the text.
            const qint32 rowEnd = dataset ? dataset->EndPos() : 0;
            n = rowEnd > 0 ? rowEnd : -1;
        }
        const auto overlap = [] {
            return Failure(design::err::kFieldOverlap, QStringLiteral("UI_Attrib.CalcTags"),
                           QStringLiteral("The selected field overlaps another field's tag."));
        };
        if (n >= 0 && start + length + endTagMinLength_ >= n) {
            // With start 20 and length 5 the first character after the field is 25. For n = 27 a
            // minimum of 2 drops to 1; n = 26 gives 0 and raises the overlap.
            setEndTagMinLength(n - (start + length) - 1);
            if (endTagMinLength_ < 1)
                throw overlap();
        }
        if (p >= start - startTagMinLength_) {
            // With start 20 and p = 18 a minimum of 3 drops to 2. If the previous field ends right
            // before this one, p = 19 gives 1 and passes; the calculator then cuts the minimum to
            // the 0 characters available and the start tag comes out empty. Only p at or beyond
            // start raises the overlap.
            setStartTagMinLength(start - p);
            if (startTagMinLength_ < 1)
                throw overlap();
        }
        // A negative minimum was stored by an earlier overlap that no longer holds.
        if (startTagMinLength_ < 0 || endTagMinLength_ < 0)
            throw Failure(5, QStringLiteral("UI_Attrib.CalcTags"),
                          QStringLiteral("The minimum tag length must not be negative."));
        const TagCalculator::Tags tags = TagCalculator().CalculateAttributeTags(
            SrcHTML, start, length, true, p, n, startTagMinLength_, endTagMinLength_);
        Attrib()->setStartTag(tags.StartTag);
        Attrib()->setEndTag(tags.EndTag);
        return true;
    }
    GM_CATCH("UI_Attrib.CalcTags(SrcHTML)", SrcHTML)
}

// Removing the field from the dataset's collection may release the last outside reference to it,
// so self keeps the object alive until the method returns. The id is read first because the later
// steps still need it once the Attrib has been deleted.
void UI_Attrib::Delete()
{
    GM_TRY
    {
        const auto self = shared_from_this();
        const QString id = Id();
        Attrib()->Delete();
        D_Attrib().Delete(id);
        if (const auto dataset = UIEntity())
            dataset->Attributes()->Remove(Variant(id));
    }
    GM_CATCH("UI_Attrib.Delete")
}

// The text is passed on by non-const reference, so any change the Attrib makes to it reaches the
// caller.
QString UI_Attrib::Extract(QString& SrcHTML)
{
    GM_TRY { return Attrib()->Extract(SrcHTML); }
    GM_CATCH("UI_Attrib.Extract(SrcHTML)", SrcHTML)
}

// The dataset is saved first, even when the field itself then returns false for want of an end
// tag. The column name is remade before the Attrib is saved, so the stored name is the remade one.
// The dirty flag is cleared only after both the Attrib and the design row have been written; an
// exception on the way leaves it set.
bool UI_Attrib::Save()
{
    GM_TRY
    {
        const auto self = shared_from_this();
        const std::shared_ptr<UI_Entity> dataset = UIEntity();
        dataset->Save();
        if (dataset->DataPage()->CalcObjNames())
            setColumnName(Database().MakeName(ColumnName(), dataset->DBConnStr()));
        // A field whose start tag the inference left empty is stored all the
        // same: it keeps its column, which stays empty until a start tag is
        // set by hand. Without an end tag nothing was calculated yet.
        if (EndTag().isEmpty())
            return false;  // stays dirty: nothing of it is stored
        Attrib()->Save();
        D_UI_Attrib().Save(Id(), displayName_, Serialize(), selectionStart_, selectionLength_, attributeStart_,
                           attributeLength_, subSelAttribStart_, attributeText_, startTagMinLength_,
                           endTagMinLength_);
        isDirty_ = false;
        return true;
    }
    GM_CATCH("UI_Attrib.Save")
}

// The Description column holds the XML settings written by Serialize, not description_, so it goes
// through Deserialize. The dirty flag is cleared last, so nothing set while reading leaves a
// freshly loaded field dirty.
bool UI_Attrib::Load(const QString& Id)
{
    GM_TRY
    {
        Attrib()->Load(Id);
        db::Recordset rs = D_UI_Attrib().Selectx(Id);
        rs.moveFirst();
        const auto take = [&rs](const char* name, auto&& store) {
            // A null column leaves the member as it was: a field fresh from create() keeps its
            // minimum tag lengths 3 and 2.
            const Variant v = rs.value(QString::fromLatin1(name));
            if (!v.isNull())
                store(v);
        };
        take("DisplayName", [&](const Variant& v) { displayName_ = v.toString(); });
        take("Description", [&](const Variant& v) { Deserialize(v.toString()); });
        take("SelectionStart", [&](const Variant& v) { selectionStart_ = v.toInt32(); });
        take("SelectionLength", [&](const Variant& v) { selectionLength_ = v.toInt32(); });
        take("AttributeStart", [&](const Variant& v) { attributeStart_ = v.toInt32(); });
        take("AttributeLength", [&](const Variant& v) { attributeLength_ = v.toInt32(); });
        take("SubSelAttribStart", [&](const Variant& v) { subSelAttribStart_ = v.toInt32(); });
        take("AttributeText", [&](const Variant& v) { attributeText_ = v.toString(); });
        take("StartTagMinLength", [&](const Variant& v) { startTagMinLength_ = v.toInt32(); });
        take("EndTagMinLength", [&](const Variant& v) { endTagMinLength_ = v.toInt32(); });
        isDirty_ = false;
        return true;
    }
    GM_CATCH("UI_Attrib.Load(Id)", Id)
}

// Supplies the class and the property name as text, so each line below states only name, parameter
// type and member. The setter names must match those typeInfo() refers to, including the spelling
// Attributestart.
#define UI_ATTRIB_SETTER(Name, Type, member) GM_DIRTY_SETTER(UI_Attrib, Name, #Name, Type, member)

UI_ATTRIB_SETTER(AttributeText, const QString&, attributeText_)
UI_ATTRIB_SETTER(SubSelAttribStart, qint32, subSelAttribStart_)
UI_ATTRIB_SETTER(AttributeLength, qint32, attributeLength_)
UI_ATTRIB_SETTER(Attributestart, qint32, attributeStart_)
UI_ATTRIB_SETTER(SelectionLength, qint32, selectionLength_)
UI_ATTRIB_SETTER(SelectionStart, qint32, selectionStart_)
UI_ATTRIB_SETTER(DisplayName, const QString&, displayName_)
UI_ATTRIB_SETTER(Description, const QString&, description_)
UI_ATTRIB_SETTER(StartTagMinLength, qint32, startTagMinLength_)
UI_ATTRIB_SETTER(EndTagMinLength, qint32, endTagMinLength_)
UI_ATTRIB_SETTER(EnableManualEdit, bool, enableManualEdit_)

#undef UI_ATTRIB_SETTER

QString UI_Attrib::ColumnType() { return Attrib()->ColumnType(); }

// The value lives in the Attrib, so this object's own dirty flag has to be set by hand, and only
// once the Attrib has accepted the value.
void UI_Attrib::setColumnType(const QString& vData)
{
    GM_TRY
    {
        Attrib()->setColumnType(vData);
        isDirty_ = true;
    }
    GM_CATCH("UI_Attrib.ColumnType(vData)", vData)
}

qint32 UI_Attrib::ColumnSize() { return Attrib()->ColumnSize(); }

void UI_Attrib::setColumnSize(qint32 vData)
{
    GM_TRY
    {
        Attrib()->setColumnSize(vData);
        isDirty_ = true;
    }
    GM_CATCH("UI_Attrib.ColumnSize(vData)", vData)
}

bool UI_Attrib::IsPK() { return Attrib()->IsPK(); }
// This setter and the one-line ones below hand the value to the Attrib and leave isDirty_ as it
// was, unlike setColumnType and setColumnSize.
void UI_Attrib::setIsPK(bool vData) { Attrib()->setIsPK(vData); }
qint16 UI_Attrib::Step() { return Attrib()->Step(); }
void UI_Attrib::setStep(qint16 vData) { Attrib()->setStep(vData); }
QString UI_Attrib::EntityId() { return Attrib()->EntityId(); }
QString UI_Attrib::StartTag() { return Attrib()->StartTag(); }
void UI_Attrib::setStartTag(const QString& vData) { Attrib()->setStartTag(vData); }
QString UI_Attrib::EndTag() { return Attrib()->EndTag(); }
void UI_Attrib::setEndTag(const QString& vData) { Attrib()->setEndTag(vData); }
QString UI_Attrib::ColumnName() { return Attrib()->ColumnName(); }
void UI_Attrib::setColumnName(const QString& vData) { Attrib()->setColumnName(vData); }
bool UI_Attrib::IsOptional() { return Attrib()->IsOptional(); }
void UI_Attrib::setIsOptional(bool vData) { Attrib()->setIsOptional(vData); }
QString UI_Attrib::Id() { return Attrib()->Id(); }
void UI_Attrib::setEntityId(const QString& vData) { Attrib()->setEntityId(vData); }
void UI_Attrib::setId(const QString& vData) { Attrib()->setId(vData); }

// A linked dataset that is still alive wins. Otherwise one is loaded by EntityId() and kept until
// setUIEntity replaces it. It is cached only after Load returns, so a load that throws is tried
// again on the next call.
std::shared_ptr<UI_Entity> UI_Attrib::UIEntity()
{
    GM_TRY
    {
        if (auto linked = entityLink_.lock())
            return linked;
        if (!ownEntity_) {
            auto dataset = UI_Entity::create();
            dataset->Load(EntityId());
            ownEntity_ = dataset;
        }
        return ownEntity_;
    }
    GM_CATCH("UI_Attrib.UIEntity")
}

// The link is weak and does not keep the dataset alive. Dropping the loaded copy ensures that,
// once the link expires, UIEntity() loads afresh instead of returning an older dataset.
void UI_Attrib::setUIEntity(const std::shared_ptr<UI_Entity>& vData)
{
    entityLink_ = vData;
    ownEntity_.reset();
}

// Same lookup as UIEntity() but without loading, so it can return null and never reads the
// database.
std::shared_ptr<UI_Entity> UI_Attrib::linkedUIEntity() const
{
    if (auto linked = entityLink_.lock())
        return linked;
    return ownEntity_;
}

// The argument is ignored. With kIgnoreList set, EnableManualEdit is what remains to be written.
QString UI_Attrib::Serialize(const QString&)
{
    GM_TRY
    {
        XmlSerializer serializer;
        serializer.setIgnoreList(kIgnoreList);
        return serializer.Serialize(*this);
    }
    GM_CATCH("UI_Attrib.Serialize")
}

// Empty text, as from a field stored without settings, changes nothing.
void UI_Attrib::Deserialize(const QString& xml)
{
    GM_TRY
    {
        if (xml.isEmpty())
            return;
        XmlSerializer().Deserialize(*this, xml);
    }
    GM_CATCH("UI_Attrib.Deserialize(xml)", xml)
}
