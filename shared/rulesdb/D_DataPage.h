// Data access for the `datapages` table and the datapage-wide reads of its
// datasets. The datapage model loads, saves and deletes definitions through
// it, and the editor's open-datapage dialog lists them. Every call opens and
// closes its own connection; read results are detached. One thread.
#pragma once

#include <QString>

#include "platform/data/Recordset.h"
#include "platform/runtime/Date.h"
#include "platform/runtime/Export.h"
#include "platform/runtime/Variant.h"
#include "shared/rulesdb/CDisconnRS.h"

class D_DataPage {
public:
    // Takes the rules connection string of the library module.
    GM_EXPORT D_DataPage();
    GM_EXPORT ~D_DataPage();

    // One column E_Id: the datasets whose parent is Null or no dataset of
    // this datapage (a parent elsewhere, a blank or a dangling id).
    db::Recordset GetRootEntities(const QString& DatapageId);
    // One column E_Id: every dataset of the datapage, in insertion order.
    db::Recordset GetEntities(const QString& DatapageId);
    // entity_id, entity_name, table_name, db_conn_str (as stored, enciphered).
    GM_EXPORT db::Recordset GetEntitiesWithConnectionInfo(const QString& DatapageId);
    // Refused (0xB68E1CDB, naming the packages) while packages use the
    // datapage; nothing is deleted then. The schema removes the datapage's
    // datasets, fields and design-time rows with it. A missing id is no error.
    void Delete(const QString& Id);
    // DP_Id, DisplayName, Description, DBName, DateCreated, DateModified.
    db::Recordset Selectx(const QString& DatapageId);
    // Inserts or updates the row; on update a text argument "**NoAction**"
    // keeps its column. Returns the stored datapage_id.
    QString Save(const QString& Id, const Variant& DisplayName, const Variant& Description, const Variant& DBName,
                 const Date& DateCreated, const Date& DateModified);
    // The rows of usp_GetAllDPages (datapage_id, Name, ...).
    GM_EXPORT db::Recordset GetAllDataPages();
    // One row per category (column category, case-insensitively distinct, in
    // ascending order) whose chapter "Chapter1" holds its datapages
    // (datapage_id, category, Name, Description, Create Date, Modified_Date)
    // in ascending Name. Runs on the connection string of the option "ShapeCnStr".
    GM_EXPORT db::Recordset GetDatapageCategoryHierarchy();
    // The rows of usp_GetJobsThatUseDpage (job_name).
    db::Recordset GetJobsThatUseDpage(const QString& DatapageId);

private:
    QString rulesDBConnStr_;  // opened by Delete
    CDisconnRS runner_;       // its RulesDBConnStr is opened by the other operations
};
