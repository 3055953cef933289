/*
 * Holds the definition of one extra output column and the value bound to it for the current row.
 * Load reads the definition by id and changes the properties only after every column has been
 * converted. The value has a life of its own: setValue replaces it for each row, and Load does not
 * touch it. The binding key and the default text loaded here decide what
 * MetaEntity::GetMetaFieldValues binds.
 */
#include "shared/metabase/MetaField.h"

#include "errors/ExceptionHandler.h"
#include "shared/metabase/D_CustCols.h"

namespace {

// The unsigned literal is above the signed 32-bit range, so the cast yields a negative number,
// -1132199990. Code that compares failure numbers must compare them as qint32 too.
constexpr qint32 kNoSuchColumn = qint32(0xBC83FFCAu);
constexpr qint32 kDuplicateColumn = qint32(0xBC83FFCBu);

}  // namespace

MetaField::~MetaField() = default;

std::shared_ptr<MetaField> MetaField::Load(qint32 CustColId)
{
    // The row count is settled before anything is read: a recordset that is not open counts as 0
    // rows and so reports a missing column. After the conversions the properties are copied back
    // one at a time. The bound value is not among them, so a reload keeps it.
    GM_TRY
    {
        D_CustCols dao;
        const db::Recordset rs = dao.Selectx(CustColId);
        const qint32 rows = rs.isOpen() ? rs.recordCount() : 0;
        if (rows < 1)
            throw Failure(kNoSuchColumn, QStringLiteral("Metafield.Load"),
                          QStringLiteral("The specified Custom Column Id does not exist."));
        if (rows > 1)
            throw Failure(kDuplicateColumn, QStringLiteral("Metafield.Load"),
                          QStringLiteral("Data consistency error within the database.  There is more than one "
                                         "Custom Column with that ID."));

        // Converted into a copy first, so a value that does not convert
        // leaves every property as it was.
        MetaField next = *this;
        auto take = [&rs](const char* column, auto apply) {
            const Variant v = rs.value(QString::fromLatin1(column));
            // A skipped Null keeps what the copy took from this object. On a second Load, a Null
            // default_value therefore leaves the default text of the earlier definition in place;
            // on a new object it leaves the text empty.
            if (!v.isNull())
                apply(v);
        };
        take("custom_col_id", [&](const Variant& v) { next.id_ = v.toInt32(); });
        take("group_name", [&](const Variant& v) { next.groupName_ = v.toString(); });
        take("display_name", [&](const Variant& v) { next.displayName_ = v.toString(); });
        take("description", [&](const Variant& v) { next.description_ = v.toString(); });
        take("column_length", [&](const Variant& v) { next.columnLength_ = v.toInt32(); });
        take("column_name", [&](const Variant& v) { next.columnName_ = v.toString(); });
        take("datatype_id", [&](const Variant& v) { next.dataType_ = Variant(v.toString()); });
        take("default_value", [&](const Variant& v) { next.defaultValue_ = v.toString(); });
        take("class_member_name", [&](const Variant& v) { next.metadataClassMember_ = v.toString(); });

        displayName_ = next.displayName_;
        description_ = next.description_;
        groupName_ = next.groupName_;
        metadataClassMember_ = next.metadataClassMember_;
        columnLength_ = next.columnLength_;
        columnName_ = next.columnName_;
        dataType_ = next.dataType_;
        defaultValue_ = next.defaultValue_;
        id_ = next.id_;
        return weak_from_this().lock();
    }
    GM_CATCH("MetaField.Load(CustColId)", CustColId)
}

qint32 MetaField::Id() const { return id_; }
QString MetaField::DefaultValue() const { return defaultValue_; }
Variant MetaField::DataType() const
{
    GM_TRY { return dataType_; }
    GM_CATCH("MetaField.Datatype")
}
QString MetaField::ColumnName() const { return columnName_; }
qint32 MetaField::ColumnLength() const { return columnLength_; }
QString MetaField::MetadataClassMember() const { return metadataClassMember_; }
QString MetaField::GroupName() const { return groupName_; }
QString MetaField::Description() const { return description_; }
QString MetaField::DisplayName() const { return displayName_; }
Variant MetaField::Value() const { return value_; }

// Overwrites the previous row's value, so a reader must take Value before the next row is bound.
void MetaField::setValue(const Variant& vData) { value_ = vData; }

// The destructor is defaulted and does not call this, so it runs only on an explicit call. The
// object stays usable afterwards. Calling it before another Load keeps properties of the old
// definition from remaining where the new one has Null, and it drops the bound value as well.
void MetaField::Class_Terminate()
{
    displayName_.clear();
    description_.clear();
    groupName_.clear();
    metadataClassMember_.clear();
    columnLength_ = 0;
    columnName_.clear();
    dataType_ = Variant();
    defaultValue_.clear();
    id_ = 0;
    value_ = Variant();
}
