// The shared library's string object: one variant value with text operations
// on 1-based positions (0 = not found). A reference object held by
// std::shared_ptr; every text operation returns a new BString and leaves this
// one unchanged, only setValue/setValueRef change it. One thread.
#pragma once

#include <QString>
#include <memory>

#include "platform/runtime/Export.h"
#include "platform/runtime/IObject.h"
#include "platform/runtime/Variant.h"

class GM_EXPORT BString : public IObject, public IDefaultValue {
public:
    // Stands for "to the end" as SubString's Length.
    static constexpr qint32 kToEnd = -999999;

    BString();
    ~BString() override;

    // A new object holding `value` as if assigned by let.
    static std::shared_ptr<BString> create(const Variant& value = Variant());

    // CaseSensitive true compares units; false compares without case
    // (one unit for one unit, so positions hold).
    bool EqualTo(const Variant& OtherString, bool CaseSensitive = true) const;
    std::shared_ptr<BString> ToLower() const;
    std::shared_ptr<BString> ToUpper() const;
    qint32 LastIndexOf(const Variant& Str, bool CaseSensitive = true) const;
    std::shared_ptr<BString> ReplaceStr(const Variant& OldValue, const Variant& NewValue,
                                        bool CaseSensitive = true) const;
    QString ToString() const;
    // Blanks (U+0020) only; tabs and line breaks stay.
    std::shared_ptr<BString> Trim() const;
    std::shared_ptr<BString> SubString(qint32 Start, qint32 Length = kToEnd) const;
    std::shared_ptr<BString> Remove(qint32 startIdx, qint32 Count) const;
    qint32 IndexOf(const Variant& Str, bool CaseSensitive = true) const;
    std::shared_ptr<BString> CharAt(qint32 Position) const;
    qint32 Length() const;
    bool CompSubStr(const Variant& Str, qint32 Position, bool CaseSensitive = true) const;
    std::shared_ptr<BString> ValueBetweenTokens(const Variant& StartToken, const Variant& EndToken,
                                                qint32 StartPosition = 1,
                                                bool CaseSensitive = true) const;
    std::shared_ptr<BString> ValueBetweenTokensAdvanced(const Variant& StartToken,
                                                        const Variant& EndToken,
                                                        qint32 StartPosition = 1,
                                                        bool CaseSensitive = true,
                                                        bool ReturnEmptyWhenTokenNotFound = false) const;

    // Let: stores a plain value; an object is replaced by its default value,
    // followed while that is again an object.
    void setValue(const Variant& vData);
    // Set: stores the reference; later operations read its default value anew.
    void setValueRef(std::shared_ptr<IObject> vData);
    // The stored reference when set, else a copy of the stored value.
    Variant Value() const;

    Variant defaultValue() const override;
    QString typeName() const override;

private:
    // The text form of value_: references are followed (a chain of set
    // references is bounded; a loop raises 28).
    QString text() const;

    Variant value_;  // Empty, a plain value, or an object stored by set
};
