// Data access for the `entities` table (datasets): the dataset model loads,
// saves and deletes its row and reads its children and fields through it.
// Every call opens and closes its own connection; read results are detached.
// One thread.
#pragma once

#include <QString>

#include "platform/data/Recordset.h"
#include "platform/runtime/Export.h"
#include "platform/runtime/Variant.h"
#include "shared/rulesdb/CDisconnRS.h"
#include "shared/rulesdb/DaoUpsert.h"

class D_Entity {
public:
    // Takes the rules connection string of the library module.
    GM_EXPORT D_Entity();
    GM_EXPORT ~D_Entity();

    // One column E_Id: the datasets whose parent is EntityId, on any
    // datapage, in insertion order.
    db::Recordset GetChildren(const QString& EntityId);
    // One column E_Id: those children on DatapageId, in ascending
    // child_order_on_page (Null first, ties in insertion order).
    db::Recordset GetChildrenOnPage(const QString& EntityId, const QString& DatapageId);
    // A_Id, ColumnName of the dataset's fields in ascending step (Null first,
    // ties in insertion order).
    db::Recordset GetAttributes(const QString& EntityId);
    // The schema removes the dataset's fields, metadata columns and
    // design-time rows with it; children elsewhere keep their parent id.
    // A missing id is no error.
    void Delete(const QString& Id);
    // E_Id, DataPageId, EntityName, Description, TableName, PKColumn,
    // DBConnStr, InitString, ParentEntityId, OnPageOrder, IsPKSurrogate.
    db::Recordset Selectx(const QString& Id);
    // Inserts or updates the row and returns the stored entity_id. A new row
    // needs a DatapageId (else 0x058808BE); on update an empty DatapageId and
    // a text argument "**NoAction**" keep their columns. On insert empty texts
    // and an OnPageOrder of 0 or less are stored as Null. With every optional
    // argument left out, an update changes only parent_entity_id (""),
    // child_order_on_page (0) and is_pk_surrogate (False).
    GM_EXPORT QString Save(const QString& Id, const QString& DatapageId = QString(),
                           const Variant& EntityName = DaoUpsert::noActionMarker(),
                           const Variant& Description = DaoUpsert::noActionMarker(),
                           const Variant& DBConnStr = DaoUpsert::noActionMarker(),
                           const Variant& TableName = DaoUpsert::noActionMarker(),
                           const Variant& PKColumn = DaoUpsert::noActionMarker(),
                           const Variant& InitString = DaoUpsert::noActionMarker(),
                           const Variant& ParentEntityID = QString(), const Variant& OnPageOrder = qint32(0),
                           bool IsPKSurrogate = false);

    QString RulesDBConnStr() const;
    void setRulesDBConnStr(const QString& vData);

private:
    QString rulesDBConnStr_;  // opened by Delete and GetChildrenOnPage
    CDisconnRS runner_;       // its RulesDBConnStr is opened by the other operations
};
