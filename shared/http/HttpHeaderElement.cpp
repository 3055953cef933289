/*
 * Copies a parsed element, passing its parameters through the same AddParameter that callers use.
 */
#include "shared/http/HttpHeaderElement.h"

HttpHeaderElement::HttpHeaderElement() : parameters_(std::make_shared<Dictionary>()) {}

// Delegating first creates parameters_ before the loop fills it; a repeated name keeps its last
// value.
HttpHeaderElement::HttpHeaderElement(const HttpUtility::HeaderElement& parsed) : HttpHeaderElement()
{
    name_ = parsed.name;
    value_ = parsed.value;
    for (const auto& [name, value] : parsed.parameters)
        AddParameter(name, value);
}

HttpHeaderElement::~HttpHeaderElement() = default;

void HttpHeaderElement::AddParameter(const QString& ParmName, const QString& ParmVal)
{
    parameters_->setItem(ParmName, ParmVal);
}

Variant HttpHeaderElement::GetParameter(const QString& ParmName) const
{
    // An empty stored value reads like a missing name.
    if (!parameters_->exists(ParmName))
        return QString();
    return parameters_->value(ParmName);
}
