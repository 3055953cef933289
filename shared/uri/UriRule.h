// One link rule: tests one part of a parsed link (a part keyword such as
// "[HOST]") with one operator keyword (such as "[CONTAINS]") against a value
// or a pattern. Keywords are compared exactly as written (upper case, with
// brackets). Rules live in a UriRuleset, which serializes them into the
// crawler's settings text.
#pragma once

#include <QString>
#include <memory>

#include "platform/reflect/IReflectable.h"
#include "platform/runtime/Export.h"

class ScriptRegExp;
class TypeInfo;
class Uri;

class GM_EXPORT UriRule : public IReflectable {
public:
    static constexpr qint32 kInvalidPart = qint32(0x84ED63EFu);
    static constexpr qint32 kInvalidOperator = qint32(0x84ED63F5u);

    UriRule();
    ~UriRule() override;
    QString typeName() const override;
    const TypeInfo& typeInfo() const override;

    const QString& Part() const { return part_; }
    void setPart(const QString& value) { part_ = value; }
    const QString& Operator() const { return operator_; }
    void setOperator(const QString& value) { operator_ = value; }
    // The compared text, or the pattern of "[REGEX MATCH]".
    const QString& Value() const { return value_; }
    void setValue(const QString& value) { value_ = value; }

    // The rule's test on u; DefaultValue when Part or Operator is not a
    // keyword. Does not validate. A pattern the regex engine rejects raises
    // its error on every call that reaches it.
    bool IsMatch(const Uri& u, bool DefaultValue = true) const;
    // Raises kInvalidPart, then kInvalidOperator; Value is not examined.
    void Validate() const;
    bool IsValid() const;

private:
    // 0 when Part and Operator are keywords, else the number Validate raises.
    qint32 validationError() const;
    // The rule's compiled pattern, rebuilt when the pattern text changes.
    ScriptRegExp& regex(const QString& pattern) const;

    QString part_;
    QString operator_;
    QString value_;
    mutable std::unique_ptr<ScriptRegExp> regex_;
};
