/*
 * Stores and reads the design-time side of a field in `ui_attributes`: its display texts, the
 * selection and sample positions, and the minimum tag lengths. Save writes the whole row under
 * attribute_id, Selectx reads the same columns back under aliases, and OrderIDByAttribStart lists
 * a dataset's fields by where their samples start. The two reads open the object's own connection
 * string, while Save opens the one held by the runner; the constructor makes them equal.
 */
#include "shared/rulesdb/D_UI_Attrib.h"

#include "errors/ExceptionHandler.h"
#include "platform/data/Connection.h"
#include "shared/rulesdb/DaoQuery.h"
#include "shared/rulesdb/DaoUpsert.h"
#include "shared/rulesdb/DefinitionDaoErrors.h"
#include "shared/rulesdb/modConnectionString.h"

// Fetches the connection string once and stores it in both places, so that reads and saves start
// out on the same database.
D_UI_Attrib::D_UI_Attrib()
{
    GM_TRY
    {
        rulesDBConnStr_ = modConnectionString::GetCnStr();
        runner_.setRulesDBConnStr(rulesDBConnStr_);
    }
    GM_CATCH("D_UI_Attrib.Class_Initialize")
}

D_UI_Attrib::~D_UI_Attrib() = default;

// Selects the same eleven columns that Save writes, so a row can be loaded, changed and saved
// whole. A new column has to be added to both lists, or a load and save would not carry it. An id
// without a row gives an empty result.
db::Recordset D_UI_Attrib::Selectx(const QString& Id)
{
    GM_TRY
    {
        return DaoQuery::select(rulesDBConnStr_,
                                QStringLiteral("SELECT attribute_id AS A_Id, display_name AS DisplayName, "
                                               "description AS Description, selection_start AS SelectionStart, "
                                               "selection_length AS SelectionLength, "
                                               "sample_attribute_start AS AttributeStart, "
                                               "sample_attribute_length AS AttributeLength, "
                                               "sub_selection_attrib_start AS SubSelAttribStart, "
                                               "sample_attribute_text AS AttributeText, "
                                               "start_tag_min_length AS StartTagMinLength, "
                                               "end_tag_min_length AS EndTagMinLength "
                                               "FROM ui_attributes WHERE attribute_id = ?"),
                                {Variant(Id)});
    }
    GM_CATCH("D_UI_Attrib.Selectx(Id)", Id)
}

// An empty id is refused before a connection is opened. Unlike D_Entity::Save, no column here
// names a keep rule, so an update writes the arguments as they come: a SelectionLength of 0
// replaces a stored 12. Callers must therefore pass the complete row, including values they did
// not change. Seven of the arguments are plain integers in a row, so a swapped pair would compile
// and land in the wrong columns. The result is the attribute_id as stored.
QString D_UI_Attrib::Save(const QString& AttributeId, const QString& DisplayName, const QString& Description,
                          qint32 SelectionStart, qint32 SelectionLength, qint32 Attributestart,
                          qint32 AttributeLength, qint32 SubSelAttribStart, const QString& AttributeText,
                          qint32 StartTagMinLength, qint32 EndTagMinLength)
{
    GM_TRY
    {
        if (AttributeId.isEmpty())
            DefinitionDaoErrors::raise(DefinitionDaoError::UiAttribId);
        db::Connection conn(runner_.RulesDBConnStr());
        return DaoUpsert::save(conn, QStringLiteral("ui_attributes"), {QStringLiteral("attribute_id")},
                               {Variant(AttributeId)},
                               {
                                   {QStringLiteral("attribute_id"), Variant(AttributeId)},
                                   {QStringLiteral("display_name"), Variant(DisplayName)},
                                   {QStringLiteral("description"), Variant(Description)},
                                   {QStringLiteral("selection_start"), Variant(SelectionStart)},
                                   {QStringLiteral("selection_length"), Variant(SelectionLength)},
                                   {QStringLiteral("sample_attribute_start"), Variant(Attributestart)},
                                   {QStringLiteral("sample_attribute_length"), Variant(AttributeLength)},
                                   {QStringLiteral("sub_selection_attrib_start"), Variant(SubSelAttribStart)},
                                   {QStringLiteral("sample_attribute_text"), Variant(AttributeText)},
                                   {QStringLiteral("start_tag_min_length"), Variant(StartTagMinLength)},
                                   {QStringLiteral("end_tag_min_length"), Variant(EndTagMinLength)},
                               },
                               QStringLiteral("attribute_id"))
            .toString();
    }
    GM_CATCH("D_UI_Attrib.Save(AttributeId,DisplayName,Description,SelectionStart,SelectionLength,Attributestart,"
             "AttributeLength,SubSelAttribStart,AttributeText,StartTagMinLength,EndTagMinLength)",
             AttributeId, DisplayName, Description, SelectionStart, SelectionLength, Attributestart, AttributeLength,
             SubSelAttribStart, AttributeText, StartTagMinLength, EndTagMinLength)
}

// The dataset id is in `attributes` and the sample position in `ui_attributes`, hence the join. As
// an inner join it leaves out fields that have no design-time row, so the list can be shorter than
// that of D_Entity::GetAttributes. Samples starting at 40, 12 and 12 come back as the two at 12 in
// rowid order, then the one at 40.
db::Recordset D_UI_Attrib::OrderIDByAttribStart(const QString& EntityId)
{
    GM_TRY
    {
        return DaoQuery::select(rulesDBConnStr_,
                                QStringLiteral("SELECT ui_attributes.attribute_id AS A_ID FROM attributes "
                                               "INNER JOIN ui_attributes ON attributes.attribute_id = "
                                               "ui_attributes.attribute_id WHERE attributes.entity_id = ? "
                                               "ORDER BY ui_attributes.sample_attribute_start, ui_attributes.rowid"),
                                {Variant(EntityId)});
    }
    GM_CATCH("D_UI_Attrib.OrderIDByAttribStart(EntityId)", EntityId)
}

// Returns the string that Selectx and OrderIDByAttribStart open, not the one Save takes from the
// runner.
QString D_UI_Attrib::RulesDBConnStr() const
{
    GM_TRY
    {
        return rulesDBConnStr_;
    }
    GM_CATCH("D_UI_Attrib.RulesDBConnStr")
}

// Takes effect with the next Selectx or OrderIDByAttribStart, as each passes the string along
// anew. The runner's string, which Save opens, is not changed here.
void D_UI_Attrib::setRulesDBConnStr(const QString& vData)
{
    GM_TRY
    {
        rulesDBConnStr_ = vData;
    }
    GM_CATCH("D_UI_Attrib.RulesDBConnStr(vData)", vData)
}
