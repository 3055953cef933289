#include "shared/uri/UriRule.h"

#include <QStringList>

#include "errors/ExceptionHandler.h"
#include "platform/reflect/TypeInfo.h"
#include "platform/regexp/ScriptRegExp.h"
#include "platform/runtime/Failure.h"
#include "shared/text/BString.h"
#include "shared/uri/Uri.h"

namespace {

// Holds for every text that contains "Next" or a digit: the pattern has no anchors.
const QString kNextPagePattern = QStringLiteral(".*Next.*|[0-9]{1,3}");

enum class PartKind { Url, Scheme, Host, UrlPath, UrlQuery, FileName, FileExt, Text, None };
enum class OperatorKind {
    Contains,
    DoesNotContain,
    Equals,
    NotEqual,
    StartsWith,
    DoesNotStartWith,
    EndsWith,
    DoesNotEndWith,
    RegexMatch,
    IsNextPageLink,
    None
};

PartKind partKind(const QString& part)
{
    static const std::pair<QString, PartKind> kParts[] = {
        {QStringLiteral("[URL]"), PartKind::Url},
        {QStringLiteral("[SCHEME]"), PartKind::Scheme},
        {QStringLiteral("[HOST]"), PartKind::Host},
        {QStringLiteral("[URLPATH]"), PartKind::UrlPath},
        {QStringLiteral("[URLQUERY]"), PartKind::UrlQuery},
        {QStringLiteral("[FILENAME]"), PartKind::FileName},
        {QStringLiteral("[FILEEXT]"), PartKind::FileExt},
        {QStringLiteral("[TEXT]"), PartKind::Text},
    };
    for (const auto& [keyword, kind] : kParts) {
        if (part == keyword)
            return kind;
    }
    return PartKind::None;
}

OperatorKind operatorKind(const QString& op)
{
    static const std::pair<QString, OperatorKind> kOperators[] = {
        {QStringLiteral("[CONTAINS]"), OperatorKind::Contains},
        {QStringLiteral("[DOES NOT CONTAIN]"), OperatorKind::DoesNotContain},
        {QStringLiteral("[EQUALS]"), OperatorKind::Equals},
        {QStringLiteral("[NOT EQUAL]"), OperatorKind::NotEqual},
        {QStringLiteral("[STARTS WITH]"), OperatorKind::StartsWith},
        {QStringLiteral("[DOES NOT START WITH]"), OperatorKind::DoesNotStartWith},
        {QStringLiteral("[ENDS WITH]"), OperatorKind::EndsWith},
        {QStringLiteral("[DOES NOT END WITH]"), OperatorKind::DoesNotEndWith},
        {QStringLiteral("[REGEX MATCH]"), OperatorKind::RegexMatch},
        {QStringLiteral("[IS NEXT PAGE LINK]"), OperatorKind::IsNextPageLink},
    };
    for (const auto& [keyword, kind] : kOperators) {
        if (op == keyword)
            return kind;
    }
    return OperatorKind::None;
}

QString selectText(PartKind part, const Uri& u)
{
    switch (part) {
    case PartKind::Url:
        return u.ToString()->ToString();
    case PartKind::Scheme:
        return u.scheme();
    case PartKind::Host:
        return u.Host();
    case PartKind::UrlPath:
        return u.path();
    case PartKind::UrlQuery:
        return u.QueryString();
    case PartKind::FileName:
        return u.FileName();
    case PartKind::FileExt:
        return u.FileExtension();
    case PartKind::Text:
        return u.linkText();
    case PartKind::None:
        break;
    }
    return QString();
}

// Occurrence tests of the string object, without case; an empty value gets
// the string object's answers for an empty search text.
bool endsWith(const BString& t, const QString& v)
{
    return t.Length() >= v.size() && t.LastIndexOf(v, false) == t.Length() - qint32(v.size()) + 1;
}

// A non-owning handle for the error report's argument list.
Variant objectArg(const Uri& object)
{
    return Variant(std::shared_ptr<IObject>(std::shared_ptr<IObject>(), const_cast<Uri*>(&object)));
}

}  // namespace

UriRule::UriRule() = default;
UriRule::~UriRule() = default;

QString UriRule::typeName() const
{
    return QStringLiteral("UriRule");
}

const TypeInfo& UriRule::typeInfo() const
{
    static const TypeInfo info = TypeInfo::Builder<UriRule>(QStringLiteral("UriRule"))
                                     .text(QStringLiteral("Part"), &UriRule::Part, &UriRule::setPart)
                                     .text(QStringLiteral("Operator"), &UriRule::Operator,
                                           &UriRule::setOperator)
                                     .text(QStringLiteral("Value"), &UriRule::Value, &UriRule::setValue)
                                     .build();
    return info;
}

ScriptRegExp& UriRule::regex(const QString& pattern) const
{
    if (!regex_)
        regex_ = std::make_unique<ScriptRegExp>();
    if (regex_->Pattern() != pattern)
        regex_->setPattern(pattern);
    return *regex_;
}

bool UriRule::IsMatch(const Uri& u, bool DefaultValue) const
{
    GM_TRY {
        const PartKind part = partKind(part_);
        if (part == PartKind::None)
            return DefaultValue;
        const OperatorKind op = operatorKind(operator_);
        if (op == OperatorKind::None)
            return DefaultValue;

        const QString text = selectText(part, u);
        const auto t = BString::create(text);
        switch (op) {
        case OperatorKind::Contains:
            return t->IndexOf(value_, false) > 0;
        case OperatorKind::DoesNotContain:
            return t->IndexOf(value_, false) == 0;
        case OperatorKind::Equals:
            return t->EqualTo(value_, false);
        case OperatorKind::NotEqual:
            return !t->EqualTo(value_, false);
        case OperatorKind::StartsWith:
            return t->IndexOf(value_, false) == 1;
        case OperatorKind::DoesNotStartWith:
            return t->IndexOf(value_, false) != 1;
        case OperatorKind::EndsWith:
            return endsWith(*t, value_);
        case OperatorKind::DoesNotEndWith:
            return !endsWith(*t, value_);
        case OperatorKind::RegexMatch:
            return regex(value_).Test(text);
        case OperatorKind::IsNextPageLink:
            return regex(kNextPagePattern).Test(text);
        case OperatorKind::None:
            break;
        }
        return DefaultValue;
    }
    GM_CATCH("UriRule.IsMatch(u,DefaultValue)", objectArg(u), DefaultValue)
}

qint32 UriRule::validationError() const
{
    if (partKind(part_) == PartKind::None)
        return kInvalidPart;
    if (operatorKind(operator_) == OperatorKind::None)
        return kInvalidOperator;
    return 0;
}

void UriRule::Validate() const
{
    GM_TRY {
        const qint32 error = validationError();
        if (error == kInvalidPart)
            throw Failure(kInvalidPart, QStringLiteral("UriRule.Validate()"),
                          QStringLiteral("Invalid Uri part specified in uri rule.  Valid values are "
                                         "[URLPATH], [URL], [URLQUERY], [FILENAME], [HOST], "
                                         "[FILEEXT], and [SCHEME]"));
        if (error == kInvalidOperator)
            throw Failure(kInvalidOperator, QStringLiteral("UriRule.Validate()"),
                          QStringLiteral("Invalid Operator specified in uri rule.  Valid values are "
                                         "[EQUALS], [NOT EQUAL], [CONTAINS], [DOES NOT CONTAIN], "
                                         "[STARTS WITH], [DOES NOT START WITH], [ENDS WITH], and "
                                         "[DOES NOT END WITH]"));
    }
    GM_CATCH("UriRule.Validate")
}

bool UriRule::IsValid() const
{
    // The same test as Validate, without building an error report per call:
    // rulesets ask it for every link.
    return validationError() == 0;
}
