// Data access for the `attributes` table (fields): the field model loads,
// saves and deletes its row through it. Library-internal. Every call opens
// and closes its own connection; read results are detached. One thread.
#pragma once

#include <QString>

#include "platform/data/Recordset.h"
#include "platform/runtime/Variant.h"
#include "shared/rulesdb/CDisconnRS.h"

class D_Attrib {
public:
    // Takes the rules connection string of the library module.
    D_Attrib();
    ~D_Attrib();

    // A_Id, EntityId, ColumnName, StartTag, EndTag, Step, IsPK, ColumnType,
    // ColumnSize, IsOptional.
    db::Recordset Selectx(const QString& Id);
    // The schema removes the field's design-time row with it. A missing id
    // is no error.
    void Delete(const QString& Id);
    // Inserts or updates the row and returns the stored attribute_id.
    // Insert: empty texts, a Step or ColumnSize of 0 or less are stored as
    // Null. Update: an empty EntityId, a Step of 0 or less and a text
    // "**NoAction**" keep their columns; IsPK is written either way.
    QString Save(const QString& Id, const Variant& EntityId, const Variant& ColumnName, const Variant& StartTag,
                 const Variant& EndTag, const Variant& Step, bool IsPK, const Variant& ColumnType, qint32 ColumnSize,
                 bool IsOptional);

    QString RulesDBConnStr() const;
    void setRulesDBConnStr(const QString& vData);

private:
    QString rulesDBConnStr_;  // opened by Delete
    CDisconnRS runner_;       // its RulesDBConnStr is opened by Selectx and Save
};
