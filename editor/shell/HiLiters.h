// The highlighting rules of the editor, in the order they were added. The
// editor keeps one collection for the program (EditorGlobals); LoadAll reads a
// document type's rules once per run and appends them. colorSpans() flattens
// every enabled rule's spans over a text, the later rule winning where spans
// overlap. One thread.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "editor/shell/HiLiter.h"
#include "platform/data/Recordset.h"
#include "platform/runtime/KeyedCollection.h"

class HiLiters {
public:
    using Query = std::function<db::Recordset(const QString& docType)>;

    HiLiters();

    // Loads the rules of docType unless it was the type of the last call;
    // errors are ignored (a column that cannot be read leaves its property at
    // its start value; a failed query loads nothing and is not retried).
    void LoadAll(const QString& DocType);
    std::shared_ptr<HiLiter> Add(std::shared_ptr<HiLiter> HiLtr, const QString& sKey = {});
    std::shared_ptr<HiLiter> Item(const Variant& vntIndexKey) const;
    qsizetype Count() const { return items_.count(); }
    void Remove(const Variant& vntIndexKey);

    // Spans of every enabled rule over text, non-overlapping, in text order.
    std::vector<ColorSpan> colorSpans(const QString& text) const;

    // Replaces the rules query (tests count queries with it).
    void setQuery(Query q) { query_ = std::move(q); }

private:
    KeyedCollection<std::shared_ptr<HiLiter>> items_;
    QString lastDocType_;  // type of the last LoadAll; "" at start
    Query query_;
};
