// One element of a header value ("name" or "name=value"), as HttpHeader's
// Elements reads it, with parameters that only callers add. Parameter names
// compare exactly (case-sensitive).
#pragma once

#include <QString>
#include <memory>

#include "platform/runtime/Dictionary.h"
#include "platform/runtime/Export.h"
#include "platform/runtime/IObject.h"
#include "shared/uri/HttpUtility.h"

class GM_EXPORT HttpHeaderElement : public IObject {
public:
    HttpHeaderElement();
    explicit HttpHeaderElement(const HttpUtility::HeaderElement& parsed);
    ~HttpHeaderElement() override;
    QString typeName() const override { return QStringLiteral("HttpHeaderElement"); }

    const QString& Name() const { return name_; }
    void setName(const QString& value) { name_ = value; }
    const QString& Value() const { return value_; }
    void setValue(const QString& value) { value_ = value; }

    // Replaces the value of an existing name, else adds the pair.
    void AddParameter(const QString& ParmName, const QString& ParmVal);
    // The stored value, or "" when the name is not there.
    Variant GetParameter(const QString& ParmName) const;

private:
    QString name_;
    QString value_;
    std::shared_ptr<Dictionary> parameters_;  // name -> value (text), exact compare
};
