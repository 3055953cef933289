// An ordered set of link rules combined with AND or OR: which links a crawl
// follows, and how a link list is split. Rules that are not valid are
// skipped; a set without valid rules matches nothing. Serializes into the
// crawler's settings text (IsAnd, the rules, Count) and clones through that
// text, so a copy shares no rule objects.
#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "platform/reflect/IReflectable.h"
#include "platform/runtime/Export.h"
#include "platform/runtime/KeyedCollection.h"
#include "shared/text/ICloneable.h"
#include "shared/text/ISerializable.h"
#include "shared/uri/UriRule.h"

class Uri;

class GM_EXPORT UriRuleset : public IReflectable, public ICloneable, public ISerializable {
public:
    UriRuleset();
    ~UriRuleset() override;
    QString typeName() const override;
    const TypeInfo& typeInfo() const override;

    // True: every valid rule must match; False: one suffices.
    bool IsAnd() const { return isAnd_; }
    void setIsAnd(bool value) { isAnd_ = value; }

    // Evaluates the valid rules in order and stops at the first result that
    // decides (False under AND, True under OR); later rules are not reached.
    bool IsMatch(const Uri& u) const;

    // Creates an empty rule, appends it and returns it to be filled.
    std::shared_ptr<UriRule> Add();
    // A 1-based position (a number); the collection's errors otherwise.
    std::shared_ptr<UriRule> Item(const Variant& vntIndexKey) const;
    qint32 Count() const;
    void Remove(qint32 index);
    // The rules in order.
    std::vector<std::shared_ptr<UriRule>> rules() const;

    std::shared_ptr<IObject> Clone() const override;
    std::shared_ptr<UriRuleset> cloneRuleset() const;
    // The XML text of IsAnd, the rules and Count; ignoreList as the
    // serializer takes it ("" leaves out nothing).
    QString Serialize(const QString& ignoreList = QString()) override;
    // Sets IsAnd and appends the text's rules after those already held.
    void Deserialize(const QString& xml) override;

private:
    bool isAnd_ = false;
    KeyedCollection<std::shared_ptr<UriRule>> rules_;  // no keys
};
