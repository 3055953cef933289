// The design-time datasets of one datapage (all of them, or its root
// datasets), keyed by id unless the caller gave another key. Supplies the
// next default dataset name and table names unique within the datapage. Held
// by std::shared_ptr; the owner link is weak. One thread.
#pragma once

#include <QHash>
#include <QString>
#include <memory>

#include "platform/runtime/Export.h"
#include "platform/runtime/IObject.h"
#include "platform/runtime/KeyedCollection.h"
#include "platform/runtime/Variant.h"

class UI_DataPage;
class UI_Entity;

class GM_EXPORT UI_Entities : public IObject {
public:
    using Members = KeyedCollection<std::shared_ptr<UI_Entity>>;

    UI_Entities();
    ~UI_Entities() override;
    QString typeName() const override;

    // Binds the dataset to the collection's datapage; with IsNew also enters
    // its run-time dataset into the run-time datapage's datasets. Keyed by
    // sKey, else by the dataset's Id; a duplicate key raises 457.
    std::shared_ptr<UI_Entity> Add(const std::shared_ptr<UI_Entity>& UI_Entity, const QString& sKey = QString(),
                                   bool IsNew = false);
    QString GetNextDefaultName();
    QString TestTblName(const QString& TblName);
    std::shared_ptr<UI_Entity> Item(const Variant& vntIndexKey) const;
    qint32 Count() const { return qint32(members_.count()); }
    // By position or key, else the first dataset whose Id equals the text;
    // never raises.
    void Remove(const Variant& vntIndexKey);
    Members::const_iterator begin() const { return members_.begin(); }
    Members::const_iterator end() const { return members_.end(); }
    std::shared_ptr<UI_DataPage> DataPage() const { return dataPage_.lock(); }
    std::shared_ptr<UI_Entity> ParentEntity() const { return parent_.lock(); }

    // Library-internal.
    void setDataPage(const std::shared_ptr<UI_DataPage>& DPage) { dataPage_ = DPage; }
    void setParentEntity(const std::shared_ptr<UI_Entity>& ParentEnt) { parent_ = ParentEnt; }
    // Re-keys the members: a key found in newKeyOf is replaced by its value.
    void rekey(const QHash<QString, QString>& newKeyOf) { members_.rekey(newKeyOf); }

private:
    Members members_;
    std::weak_ptr<UI_DataPage> dataPage_;
    std::weak_ptr<UI_Entity> parent_;
};
