/*
 * Keeps a dataset's design-time fields in order and binds each one to its owner as it arrives.
 * Adding turns the requested position into a before or after anchor for the keyed collection, then
 * stores the owner's id and link in the field while the owner is still alive. Lookup and removal
 * go straight to the keyed collection and a shared helper.
 */
#include "shared/design/UI_Attributes.h"

#include <QStringList>

#include "errors/ExceptionHandler.h"
#include "shared/design/UI_Attrib.h"
#include "shared/design/UI_Entity.h"
#include "shared/model/Attrib.h"
#include "shared/model/Attributes.h"
#include "shared/model/Entity.h"
#include "shared/model/RemoveMember.h"
#include "shared/text/U_DefaultName.h"

UI_Attributes::UI_Attributes() = default;

UI_Attributes::~UI_Attributes() = default;

QString UI_Attributes::typeName() const { return QStringLiteral("UI_Attributes"); }

std::shared_ptr<UI_Attrib> UI_Attributes::Add(const std::shared_ptr<UI_Attrib>& field, const QString& sKey,
                                              qint32 index, bool IsNew)
{
    GM_TRY
    {
        const qint32 n = Count();
        Variant before;
        Variant after;
        if (n == 0) {
            // appended
        } else if (index <= 1) {
            index = 1;
            before = Variant(qint32(1));
        } else if (index < n) {
            // With five fields, index 3 becomes after = 2: the new field lands third and the old
            // third moves to fourth.
            index = index - 1;
            after = Variant(index);
        } else {
            index = n;
            after = Variant(n);
        }
        const auto dataset = entity_.lock();
        if (dataset) {
            // If the dataset is gone, the field is still added, but it gets no owner and IsNew has
            // no effect.
            field->setEntityId(dataset->Id());
            field->setUIEntity(dataset);
        }
        members_.add(field, sKey, before, after);
        if (IsNew && dataset) {
            const auto runtime = dataset->Entity();
            runtime->Attributes()->setEntity(runtime);
            runtime->Attributes()->Add(field->Attrib(), sKey, index);
        }
        return field;
    }
    GM_CATCH("UI_Attributes.Add(UI_Attrib,sKey,Index,IsNew)", field, sKey, index, IsNew)
}

QString UI_Attributes::TestColName(const QString& ColName)
{
    // Column names are gathered anew on each call, so a renamed field counts under its current
    // name.
    GM_TRY
    {
        if (members_.count() == 0)
            return ColName;
        QStringList names;
        for (const auto& field : members_)
            names.append(field->ColumnName());
        return U_DefaultName().GetDefaultName(names, ColName, 0);
    }
    GM_CATCH("UI_Attributes.TestColName(ColName)", ColName)
}

std::shared_ptr<UI_Attrib> UI_Attributes::Item(const Variant& vntIndexKey) const
{
    GM_TRY { return members_.item(vntIndexKey); }
    GM_CATCH("UI_Attributes.Item(vntIndexKey)", vntIndexKey)
}

void UI_Attributes::Remove(const Variant& vntIndexKey) { RemoveMember(members_, vntIndexKey); }
