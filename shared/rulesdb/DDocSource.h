// Data access for the document sources of a task (`task_doc_locations`).
// Reads and writes go through the rules database's procedures; the save
// writes through the editable result of usp_GetDocSource. Library-internal;
// the package model creates one object per operation and enciphers
// connection strings before it saves them. One thread.
#pragma once

#include <QString>

#include "platform/data/Recordset.h"
#include "shared/rulesdb/CDisconnRS.h"

class DDocSource {
public:
    DDocSource();

    // Deletes every document source of the task.
    void DeleteAll(const QString& TaskId);
    // The source's row with the table's own column names; no row for a new id.
    db::Recordset Selectx(const QString& DocSrcId, bool ReadOnly);
    // Inserts or replaces every column, ConnStr character for character;
    // returns the stored doc_location_id.
    QString Save(const QString& DocSrcId, const QString& DBName, const QString& ConnStr, const QString& TaskId,
                 const QString& Source, qint32 SourceType);

private:
    QString rulesDBConnStr_;
    CDisconnRS runner_;  // its connection string is rulesDBConnStr_
};
