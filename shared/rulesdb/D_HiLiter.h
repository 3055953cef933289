// The highlighting rules of a document type, which colour tag-delimited
// spans of the page source in the editor's source pane. The editor creates
// it for one read. One thread.
#pragma once

#include <QString>

#include "platform/data/Recordset.h"
#include "platform/runtime/Export.h"
#include "shared/rulesdb/CDisconnRS.h"

class GM_EXPORT D_HiLiter {
public:
    // Takes the rules connection string of the library module.
    D_HiLiter();
    ~D_HiLiter();

    // The rules of DocType in the order they are applied, with highlight_id,
    // doc_type, display_name, description, start_tag, end_tag, include_tags,
    // color, enabled, step. Editable: the result is bound to the rules table
    // and holds its connection until it is released. Empty for an unknown type.
    db::Recordset SelectAll(const QString& DocType);

private:
    CDisconnRS runner_;  // its RulesDBConnStr is the rules connection string
};
