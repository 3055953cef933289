#include "shared/uri/UriRuleset.h"

#include "errors/ExceptionHandler.h"
#include "platform/reflect/TypeInfo.h"
#include "shared/text/XmlSerializer.h"
#include "shared/uri/Uri.h"

UriRuleset::UriRuleset() = default;
UriRuleset::~UriRuleset() = default;

QString UriRuleset::typeName() const
{
    return QStringLiteral("UriRuleset");
}

const TypeInfo& UriRuleset::typeInfo() const
{
    static const TypeInfo info = TypeInfo::Builder<UriRuleset>(QStringLiteral("UriRuleset"))
                                     .boolean(QStringLiteral("IsAnd"), &UriRuleset::IsAnd,
                                              &UriRuleset::setIsAnd)
                                     .method(QStringLiteral("Add"), &UriRuleset::Add)
                                     .enumerator(&UriRuleset::rules)
                                     .int32(QStringLiteral("Count"), &UriRuleset::Count)
                                     .build();
    return info;
}

bool UriRuleset::IsMatch(const Uri& u) const
{
    GM_TRY {
        bool result = false;
        for (const auto& rule : rules_) {
            if (!rule->IsValid())
                continue;
            result = rule->IsMatch(u, isAnd_);
            if (result != isAnd_)
                break;
        }
        return result;
    }
    GM_CATCH("UriRuleset.IsMatch(u)",
             Variant(std::shared_ptr<IObject>(std::shared_ptr<IObject>(), const_cast<Uri*>(&u))))
}

std::shared_ptr<UriRule> UriRuleset::Add()
{
    GM_TRY {
        auto rule = std::make_shared<UriRule>();
        rules_.add(rule);
        return rule;
    }
    GM_CATCH("UriRuleset.Add")
}

std::shared_ptr<UriRule> UriRuleset::Item(const Variant& vntIndexKey) const
{
    GM_TRY {
        return rules_.item(vntIndexKey);
    }
    GM_CATCH("UriRuleset.Item(vntIndexKey)", vntIndexKey)
}

qint32 UriRuleset::Count() const
{
    return qint32(rules_.count());
}

void UriRuleset::Remove(qint32 index)
{
    GM_TRY {
        rules_.remove(qsizetype(index));
    }
    GM_CATCH("UriRuleset.Remove(index)", index)
}

std::vector<std::shared_ptr<UriRule>> UriRuleset::rules() const
{
    return std::vector<std::shared_ptr<UriRule>>(rules_.begin(), rules_.end());
}

// The serializer's failures reach the caller as it raises them.
QString UriRuleset::Serialize(const QString& ignoreList)
{
    XmlSerializer serializer;
    serializer.setIgnoreList(ignoreList);
    return serializer.Serialize(*this);
}

void UriRuleset::Deserialize(const QString& xml)
{
    XmlSerializer serializer;
    serializer.setIgnoreList(QString());
    serializer.Deserialize(*this, xml);
}

std::shared_ptr<UriRuleset> UriRuleset::cloneRuleset() const
{
    GM_TRY {
        // Serialize walks the object through its (non-const) property table.
        const QString text = const_cast<UriRuleset*>(this)->Serialize(QString());
        auto copy = std::make_shared<UriRuleset>();
        copy->Deserialize(text);
        return copy;
    }
    GM_CATCH("UriRuleset.ICloneable_Clone")
}

std::shared_ptr<IObject> UriRuleset::Clone() const
{
    return cloneRuleset();
}
