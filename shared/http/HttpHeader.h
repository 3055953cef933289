// One header of a response: its name, its value text (repeated lines joined
// with ", ") and, read on demand, the value's elements. The first successful
// read of Elements keeps its list for the header's lifetime, whatever later
// happens to Value. Each joined line's own value is kept as well, so the
// cookie jar can read Set-Cookie lines one at a time.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "platform/runtime/Export.h"
#include "platform/runtime/IObject.h"
#include "platform/runtime/KeyedCollection.h"
#include "shared/http/HttpHeaderElement.h"

class GM_EXPORT HttpHeader : public IObject {
public:
    using ElementList = KeyedCollection<std::shared_ptr<HttpHeaderElement>>;

    HttpHeader();
    ~HttpHeader() override;
    QString typeName() const override { return QStringLiteral("HttpHeader"); }

    const QString& Name() const { return name_; }
    void setName(const QString& value) { name_ = value; }
    const QString& Value() const { return value_; }
    // Leaves Elements and the line values as they are.
    void setValue(const QString& value) { value_ = value; }

    // Parses Value on the first read; raises 0x849B9052 for a bad value and
    // then keeps no list.
    const ElementList& Elements();

    // The values of the lines this header was joined from, in line order;
    // empty for a header built by a caller.
    const QStringList& lineValues() const { return lineValues_; }
    void setLineValues(const QStringList& values) { lineValues_ = values; }

private:
    QString name_;
    QString value_;
    QStringList lineValues_;
    std::optional<ElementList> elements_;  // none until the first successful read
};
