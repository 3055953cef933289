// Data access for `ui_attributes`, the design-time companion of a field (its
// selection, sample value and inferred tag lengths): the design-time field
// model loads and saves its row through it. Library-internal. One thread.
#pragma once

#include <QString>

#include "platform/data/Recordset.h"
#include "shared/rulesdb/CDisconnRS.h"

class D_UI_Attrib {
public:
    // Takes the rules connection string of the library module.
    D_UI_Attrib();
    ~D_UI_Attrib();

    // A_Id, DisplayName, Description, SelectionStart, SelectionLength,
    // AttributeStart, AttributeLength, SubSelAttribStart, AttributeText,
    // StartTagMinLength, EndTagMinLength; no row for an unknown id.
    db::Recordset Selectx(const QString& Id);
    // Inserts or updates the row, writing every column as given, and returns
    // the stored attribute_id.
    QString Save(const QString& AttributeId, const QString& DisplayName, const QString& Description,
                 qint32 SelectionStart, qint32 SelectionLength, qint32 Attributestart, qint32 AttributeLength,
                 qint32 SubSelAttribStart, const QString& AttributeText, qint32 StartTagMinLength,
                 qint32 EndTagMinLength);
    // One column A_ID: the fields of the dataset that have a design-time row,
    // in ascending sample_attribute_start (Null first, ties in insertion order).
    db::Recordset OrderIDByAttribStart(const QString& EntityId);

    // The string later reads open; Save keeps the one taken at creation.
    QString RulesDBConnStr() const;
    void setRulesDBConnStr(const QString& vData);

private:
    QString rulesDBConnStr_;  // opened by Selectx and OrderIDByAttribStart
    CDisconnRS runner_;       // its RulesDBConnStr is opened by Save
};
