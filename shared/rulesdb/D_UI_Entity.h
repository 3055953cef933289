// Data access for `ui_entities`, the design-time companion of a dataset
// (where it was selected on the sample page): the design-time dataset model
// loads and saves its row through it. Library-internal. One thread.
#pragma once

#include <QString>

#include "platform/data/Recordset.h"
#include "platform/runtime/Variant.h"
#include "shared/rulesdb/CDisconnRS.h"

class D_UI_Entity {
public:
    // Takes the rules connection string of the library module.
    D_UI_Entity();
    ~D_UI_Entity();

    // E_Id, StartPos, EndPos, OccurCount, AutoCalcColumnSize, SelStart,
    // SelLength, SubSelStart, SubSelLength; no row for an unknown id.
    db::Recordset Selectx(const QString& Id);
    // Inserts or updates the row and returns the stored entity_id. A Start,
    // EndPos or OccurCount of 0 or less and a negative selection value are
    // "not given": an update keeps the stored value, an insert stores Null.
    // Empty counts as 0 (so an empty selection value stores 0); Null is a
    // value and is stored as Null.
    QString Save(const QString& EntityId, const Variant& Start, const Variant& EndPos, const Variant& OccurCount,
                 bool AutoCalcColumnSize, const Variant& SelStart, const Variant& SelLength,
                 const Variant& SubSelStart, const Variant& SubSelLength);
    // D_Entity.GetAttributes.
    db::Recordset GetAttributes(const QString& EntityId);
    // A closed recordset: the design-time model keeps no child list here.
    db::Recordset GetChildren(const QString& EntityId);

    // The string later reads open; Save keeps the one taken at creation.
    QString RulesDBConnStr() const;
    void setRulesDBConnStr(const QString& vData);

private:
    QString rulesDBConnStr_;  // opened by Selectx
    CDisconnRS runner_;       // its RulesDBConnStr is opened by Save
};
