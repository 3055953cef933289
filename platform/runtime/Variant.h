// The language runtime's variant value: the one dynamically typed value of
// the system (argument values of error reports, recordset fields, options,
// property tables). Value semantics; an Object holds a shared reference and
// an Array shares its element vector copy-on-write.
#pragma once

#include <QString>
#include <cstddef>
#include <memory>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/runtime/Date.h"
#include "platform/runtime/Export.h"
#include "platform/runtime/IObject.h"

class Variant;
using VariantArray = std::vector<Variant>;

class GM_EXPORT Variant {
public:
    enum class Type { Empty, Null, Missing, Boolean, Int16, Int32, Double, Date, String, Object, Array };

    Variant() = default;  // Empty
    Variant(bool b);
    Variant(qint16 v);
    Variant(qint32 v);
    Variant(double v);
    Variant(const ::Date& d);
    Variant(const QString& s);
    Variant(const char* utf8);
    Variant(std::shared_ptr<IObject> obj);
    Variant(std::nullptr_t) : Variant(std::shared_ptr<IObject>()) {}  // Nothing, not a text
    Variant(VariantArray items);
    template <class T, class = std::enable_if_t<std::is_base_of_v<IObject, T>>>
    Variant(std::shared_ptr<T> obj) : Variant(std::shared_ptr<IObject>(std::move(obj))) {}

    static Variant null();
    static Variant missing();
    static Variant nothing();  // Object type holding the null reference

    Type type() const;
    bool isEmpty() const { return type() == Type::Empty; }
    bool isNull() const { return type() == Type::Null; }
    bool isMissing() const { return type() == Type::Missing; }
    bool isObject() const { return type() == Type::Object; }
    bool isArray() const { return type() == Type::Array; }
    bool isString() const { return type() == Type::String; }
    bool isNumber() const;  // Boolean excluded: Int16, Int32, Double
    // Empty, "", numeric 0 (Boolean False included) or the zero date-time.
    bool isEmptyLike() const;
    // The old IsNumeric: numbers, Booleans, Empty, and texts that read as a
    // number in the C locale (blanks around, sign, decimals, exponent, &H/&O).
    bool isNumeric() const;

    // The old type names: "Empty", "Null", "Error" (missing), "Boolean",
    // "Integer", "Long", "Double", "Date", "String", the object's type name
    // ("Nothing" for the null reference), and the element type + "()" for arrays.
    QString typeName() const;

    // Conversions with the old rules; they raise Failure 13 (type mismatch),
    // 6 (overflow) or 94 (invalid use of Null). Objects convert through their
    // IDefaultValue, else 438.
    bool toBool() const;        // CBool
    qint16 toInt16() const;     // CInt, banker's rounding
    qint32 toInt32() const;     // CLng, banker's rounding
    double toDouble() const;    // CDbl
    QString toString() const;   // CStr: "True"/"False", C-locale numbers
    ::Date toDate() const;      // CDate

    // Raw access; raise 13 when the type does not match.
    std::shared_ptr<IObject> toObject() const;
    const VariantArray& toArray() const;
    VariantArray& array();  // detaches a shared array

    // Same type and value (object identity for objects).
    bool operator==(const Variant& other) const;
    bool operator!=(const Variant& other) const { return !(*this == other); }

private:
    struct NullTag { bool operator==(const NullTag&) const = default; };
    struct MissingTag { bool operator==(const MissingTag&) const = default; };
    using Storage = std::variant<std::monostate, NullTag, MissingTag, bool, qint16, qint32, double,
                                 ::Date, QString, std::shared_ptr<IObject>,
                                 std::shared_ptr<VariantArray>>;
    Storage v_;
};

namespace rt {

// Free-function forms of the conversions.
GM_EXPORT bool CBool(const Variant& v);
GM_EXPORT qint16 CInt(const Variant& v);
GM_EXPORT qint32 CLng(const Variant& v);
GM_EXPORT double CDbl(const Variant& v);
GM_EXPORT QString CStr(const Variant& v);
GM_EXPORT bool IsNumeric(const Variant& v);
// Reads a whole text as a number with the IsNumeric rules; false when it is not one.
GM_EXPORT bool parseNumber(const QString& text, double* out);
// Banker's rounding to the nearest integer (half to even).
GM_EXPORT double roundHalfEven(double v);

}  // namespace rt
