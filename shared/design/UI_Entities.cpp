/*
 * Files datasets under string keys and binds each added one to the owning datapage. Add hands the
 * dataset the owner's id and link, then, for a new one, enters the wrapped run-time dataset in the
 * run-time datapage, and files it among the members last. The owner therefore has to be set before
 * Add; with no live owner the dataset is only filed. The naming methods gather names from the same
 * members and leave the choice to U_DefaultName.
 */
#include "shared/design/UI_Entities.h"

#include <QStringList>

#include "errors/ExceptionHandler.h"
#include "shared/design/UI_DataPage.h"
#include "shared/design/UI_Entity.h"
#include "shared/model/DataPage.h"
#include "shared/model/Entities.h"
#include "shared/model/Entity.h"
#include "shared/model/RemoveMember.h"
#include "shared/text/U_DefaultName.h"

UI_Entities::UI_Entities() = default;

UI_Entities::~UI_Entities() = default;

QString UI_Entities::typeName() const { return QStringLiteral("UI_Entities"); }

std::shared_ptr<UI_Entity> UI_Entities::Add(const std::shared_ptr<UI_Entity>& dataset, const QString& sKey,
                                            bool IsNew)
{
    GM_TRY
    {
        if (const auto page = dataPage_.lock()) {
            dataset->setDatapageId(page->DatapageId());
            dataset->setDataPage(page);
            if (IsNew) {
                const auto runtimePage = page->DataPage();
                const auto runtimeSets = runtimePage->Entities();
                runtimeSets->setDataPage(runtimePage);
                // The run-time collection is keyed by the run-time dataset's own Id, even when
                // sKey gives the design-time member another key.
                runtimeSets->Add(dataset->Entity(), dataset->Entity()->Id());
            }
        }
        members_.add(dataset, sKey.isEmpty() ? dataset->Id() : sKey);
        return dataset;
    }
    GM_CATCH("UI_Entities.Add(UI_Entity,sKey,IsNew)", dataset, sKey, IsNew)
}

QString UI_Entities::GetNextDefaultName()
{
    GM_TRY
    {
        QStringList names{QString()};
        for (const auto& dataset : members_)
            names.append(dataset->EntityName());
        return U_DefaultName().GetDefaultName(names, QStringLiteral("New Dataset"), 1);
    }
    GM_CATCH("UI_Entities.GetNextDefaultName")
}

// Only reads the members and returns a name; it takes effect when the caller sets it on a dataset.
QString UI_Entities::TestTblName(const QString& TblName)
{
    GM_TRY
    {
        QStringList names{QString()};
        for (const auto& dataset : members_)
            names.append(dataset->TableName());
        return U_DefaultName().GetDefaultName(names, TblName, 0);
    }
    GM_CATCH("UI_Entities.TestTblName(TblName)", TblName)
}

std::shared_ptr<UI_Entity> UI_Entities::Item(const Variant& vntIndexKey) const
{
    GM_TRY { return members_.item(vntIndexKey); }
    GM_CATCH("UI_Entities.Item(vntIndexKey)", vntIndexKey)
}

void UI_Entities::Remove(const Variant& vntIndexKey) { RemoveMember(members_, vntIndexKey); }
