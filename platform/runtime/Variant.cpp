#include "platform/runtime/Variant.h"

#include <cmath>
#include <limits>

#include "platform/runtime/Failure.h"

namespace {

// Overflow is kept apart from NotNumber so that textToDouble can raise 6 instead of 13; isNumeric
// and parseNumber treat both as a failure.
enum class NumberRead { Ok, NotNumber, Overflow };

// ASCII blanks only: a no-break space beside the digits makes the text not a number.
bool isBlank(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f';
}

bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// &H and &O texts: up to 16 bits they read as a signed 16-bit number, up to
// 32 bits as a signed 32-bit number ("&HFFFF" is -1, "&H10000" is 65536).
NumberRead readRadixNumber(QStringView digits, int radix, double* out) {
    // A bare "&H" or "&O" has no digits and is refused.
    if (digits.isEmpty())
        return NumberRead::NotNumber;
    quint64 value = 0;
    bool tooLarge = false;  // a later bad digit still makes it "not a number"
    for (QChar c : digits) {
        // A character outside the three ranges gets the value radix, so the single test below
        // refuses it together with digits too high for the radix, such as 8 in an octal text.
        const int d = isDigit(c)                  ? c.unicode() - u'0'
                      : (c >= u'a' && c <= u'f') ? c.unicode() - u'a' + 10
                      : (c >= u'A' && c <= u'F') ? c.unicode() - u'A' + 10
                                                 : radix;
        if (d >= radix)
            return NumberRead::NotNumber;
        // Once past 32 bits, value stops growing and so cannot wrap; the loop goes on only to
        // check the remaining digits.
        if (!tooLarge) {
            value = value * quint64(radix) + quint64(d);
            tooLarge = value > 0xFFFFFFFFull;
        }
    }
    // Past this check value fits 32 bits: "&H8000" takes the 16-bit branch and gives -32768,
    // "&HFFFFFFFF" takes the 32-bit one and gives -1.
    if (tooLarge)
        return NumberRead::Overflow;
    *out = value <= 0xFFFF ? double(qint16(quint16(value))) : double(qint32(quint32(value)));
    return NumberRead::Ok;
}

// The numeric-text rules: blanks around, an optional leading sign, digits
// with an optional decimal point (at least one digit), an optional exponent
// (E or D, optional sign, digits), or &H/&O integers. The whole part may
// group its digits with commas ("1,000", as the old runtime read them in the
// en-US locale); no currency signs.
// A comma between two digits of a number's whole part.
bool isGroupSeparator(QStringView body, qsizetype i) {
    // Looks only at the two neighbours, so group sizes are not checked: "1,2" reads as 12, while
    // "1,,2" and "1," are refused.
    return body.at(i) == u',' && i > 0 && isDigit(body.at(i - 1)) && i + 1 < body.size() &&
           isDigit(body.at(i + 1));
}

NumberRead readNumber(const QString& text, double* out) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text.at(begin)))
        ++begin;
    while (end > begin && isBlank(text.at(end - 1)))
        --end;
    // Empty and all-blank texts are not numbers: CDbl of "" raises 13, although the Empty variant
    // converts to 0.
    if (begin == end)
        return NumberRead::NotNumber;

    const QStringView body = QStringView(text).mid(begin, end - begin);
    // The prefix must come first. A signed "-&H10" takes the decimal path and fails there for want
    // of digits.
    if (body.at(0) == u'&') {
        if (body.size() < 2)
            return NumberRead::NotNumber;
        const QChar kind = body.at(1).toUpper();
        if (kind == u'H')
            return readRadixNumber(body.mid(2), 16, out);
        if (kind == u'O')
            return readRadixNumber(body.mid(2), 8, out);
        return NumberRead::NotNumber;
    }

    // Group commas are dropped and either exponent letter becomes 'e': "1,234.5D2" is stored as
    // "1234.5e2".
    QByteArray plain;  // the number in strtod form
    plain.reserve(body.size());
    qsizetype i = 0;
    if (body.at(i) == u'+' || body.at(i) == u'-')
        plain.append(char(body.at(i++).unicode()));
    int mantissaDigits = 0;
    // Decimal magnitude of the mantissa's first significant digit, to tell an
    // overflow from an underflow when the value is out of range.
    qint64 magnitude = 0;
    // Turns true at the first nonzero digit; leading zeros before it do not raise magnitude.
    // "0123.4" ends with magnitude 3 and "0.05" with -1, so a positive magnitude means a value of
    // at least 1.
    bool significant = false;
    while (i < body.size() && (isDigit(body.at(i)) || isGroupSeparator(body, i))) {
        if (body.at(i) == u',') {
            ++i;
            continue;
        }
        significant = significant || body.at(i) != u'0';
        if (significant)
            ++magnitude;
        plain.append(char(body.at(i++).unicode()));
        ++mantissaDigits;
    }
    if (i < body.size() && body.at(i) == u'.') {
        plain.append('.');
        ++i;
        while (i < body.size() && isDigit(body.at(i))) {
            if (!significant && body.at(i) == u'0')
                --magnitude;
            significant = significant || body.at(i) != u'0';
            plain.append(char(body.at(i++).unicode()));
            ++mantissaDigits;
        }
    }
    // Digits on one side of the point are enough: "5." and ".5" pass, a lone "." or "-" does not.
    if (mantissaDigits == 0)
        return NumberRead::NotNumber;
    if (i < body.size()) {
        const QChar e = body.at(i).toUpper();
        if (e != u'E' && e != u'D')
            return NumberRead::NotNumber;
        plain.append('e');
        ++i;
        bool negative = false;
        if (i < body.size() && (body.at(i) == u'+' || body.at(i) == u'-')) {
            negative = body.at(i) == u'-';
            plain.append(char(body.at(i++).unicode()));
        }
        int exponentDigits = 0;
        qint64 exponent = 0;
        while (i < body.size() && isDigit(body.at(i))) {
            // The cap keeps a long run of exponent digits from overflowing qint64 and still lies
            // far outside the exponent range of a double.
            exponent = qMin<qint64>(exponent * 10 + (body.at(i).unicode() - u'0'), 1000000);
            plain.append(char(body.at(i++).unicode()));
            ++exponentDigits;
        }
        // Refuses an exponent without digits ("1E+") and anything left after it ("1E5x").
        if (exponentDigits == 0 || i != body.size())
            return NumberRead::NotNumber;
        // "1E400" gives 1 + 400 = 401, which is an overflow below; "1E-400" gives 1 - 400 = -399,
        // which reads as 0.
        magnitude += negative ? -exponent : exponent;
    }

    bool ok = false;
    const double value = plain.toDouble(&ok);
    if (!ok || !std::isfinite(value)) {
        // The syntax is checked above, so this is a value out of range:
        // too small reads as 0, too large is an overflow.
        if (significant && magnitude > 0)
            return NumberRead::Overflow;
        *out = 0.0;
        return NumberRead::Ok;
    }
    *out = value == 0.0 ? 0.0 : value;  // no negative zero
    return NumberRead::Ok;
}

// The value an object stands for in a conversion: its default value,
// followed through objects whose default value is again an object.
Variant defaultValueOf(const std::shared_ptr<IObject>& object) {
    // Bounds the walk, so objects whose default values lead back to each other end in 438 instead
    // of looping forever.
    constexpr int kMaxDepth = 16;
    std::shared_ptr<IObject> current = object;
    for (int depth = 0; depth < kMaxDepth; ++depth) {
        // A null reference raises 91 at whatever depth it turns up; a live object without
        // IDefaultValue raises 438.
        if (!current)
            raiseRuntime(91);
        const auto* holder = dynamic_cast<const IDefaultValue*>(current.get());
        if (!holder)
            raiseRuntime(438);
        Variant value = holder->defaultValue();
        // The result is never an Object, so a conversion that calls itself on it recurses only
        // once. It may still be Null or an array, which then raises as usual.
        if (!value.isObject())
            return value;
        current = value.toObject();
    }
    raiseRuntime(438);
}

double textToDouble(const QString& text) {
    double value = 0;
    switch (readNumber(text, &value)) {
    case NumberRead::Ok:
        return value;
    // Includes radix texts beyond 32 bits, such as "&H100000000".
    case NumberRead::Overflow:
        raiseRuntime(6);
    case NumberRead::NotNumber:
        break;
    }
    raiseRuntime(13);
}

// The range is tested after rounding. For qint16, 32767.4 gives 32767, 32767.5 rounds to 32768 and
// raises 6, and -32768.5 rounds to the even -32768 and fits.
template <class Int>
Int roundToInteger(double value) {
    // NaN compares false with both limits and would slip through to the cast, which is undefined
    // for it. Infinities are stopped by the range test.
    if (std::isnan(value))
        raiseRuntime(6);
    const double rounded = rt::roundHalfEven(value);
    if (rounded < double(std::numeric_limits<Int>::min()) ||
        rounded > double(std::numeric_limits<Int>::max()))
        raiseRuntime(6);
    return Int(rounded);
}

}  // namespace

Variant::Variant(bool b) : v_(b) {}
Variant::Variant(qint16 v) : v_(v) {}
Variant::Variant(qint32 v) : v_(v) {}
Variant::Variant(double v) : v_(v) {}
Variant::Variant(const ::Date& d) : v_(d) {}
Variant::Variant(const QString& s) : v_(s) {}
// Without this overload a string literal would become a Boolean, because the built-in
// pointer-to-bool conversion is preferred over a user-defined one to QString.
Variant::Variant(const char* utf8) : v_(QString::fromUtf8(utf8)) {}
Variant::Variant(std::shared_ptr<IObject> obj) : v_(std::move(obj)) {}
// Copies of the new value share this vector until array() separates them.
Variant::Variant(VariantArray items) : v_(std::make_shared<VariantArray>(std::move(items))) {}

Variant Variant::null() {
    Variant v;
    v.v_ = NullTag{};
    return v;
}

// The value conversions raise 13 for it, as they do for an array.
Variant Variant::missing() {
    Variant v;
    v.v_ = MissingTag{};
    return v;
}

// The value conversions raise 91 for this value, where null() makes them raise 94; toObject()
// returns the null reference without raising.
Variant Variant::nothing() {
    return Variant(std::shared_ptr<IObject>());
}

// The storage alternatives are declared in the order of Type.
Variant::Type Variant::type() const {
    // The cast is unchecked, so a new type has to be inserted at the same position in both Type
    // and Storage.
    return Type(v_.index());
}

bool Variant::isNumber() const {
    const Type t = type();
    return t == Type::Int16 || t == Type::Int32 || t == Type::Double;
}

// Null, Missing, objects and arrays give false, and an object is not asked for its default value.
// A text of blanks is not empty either.
bool Variant::isEmptyLike() const {
    switch (type()) {
    case Type::Empty:
        return true;
    case Type::Boolean:
        return !std::get<bool>(v_);
    case Type::Int16:
        return std::get<qint16>(v_) == 0;
    case Type::Int32:
        return std::get<qint32>(v_) == 0;
    case Type::Double:
        return std::get<double>(v_) == 0.0;
    case Type::Date:
        return std::get<::Date>(v_).isZero();
    case Type::String:
        return std::get<QString>(v_).isEmpty();
    default:
        return false;
    }
}

bool Variant::isNumeric() const {
    switch (type()) {
    case Type::Empty:
    case Type::Boolean:
    case Type::Int16:
    case Type::Int32:
    case Type::Double:
        return true;
    case Type::String: {
        double ignored = 0;
        return readNumber(std::get<QString>(v_), &ignored) == NumberRead::Ok;
    }
    case Type::Object:
        // A null reference or an object without a default value answers false here instead of
        // raising; exceptions other than Failure pass through.
        try {
            return defaultValueOf(std::get<std::shared_ptr<IObject>>(v_)).isNumeric();
        } catch (const Failure&) {
            return false;
        }
    default:
        return false;
    }
}

QString Variant::typeName() const {
    switch (type()) {
    case Type::Empty:
        return QStringLiteral("Empty");
    case Type::Null:
        return QStringLiteral("Null");
    case Type::Missing:
        return QStringLiteral("Error");
    case Type::Boolean:
        return QStringLiteral("Boolean");
    case Type::Int16:
        return QStringLiteral("Integer");
    case Type::Int32:
        return QStringLiteral("Long");
    case Type::Double:
        return QStringLiteral("Double");
    case Type::Date:
        return QStringLiteral("Date");
    case Type::String:
        return QStringLiteral("String");
    case Type::Object: {
        const auto& object = std::get<std::shared_ptr<IObject>>(v_);
        // Names the object itself, not its default value.
        return object ? object->typeName() : QStringLiteral("Nothing");
    }
    case Type::Array:
        return QStringLiteral("Variant()");
    }
    return QString();
}

bool Variant::toBool() const {
    switch (type()) {
    case Type::Empty:
        return false;
    case Type::Null:
        // raiseRuntime does not return, so control cannot fall into the next case.
        raiseRuntime(94);
    case Type::Boolean:
        return std::get<bool>(v_);
    case Type::Int16:
        return std::get<qint16>(v_) != 0;
    case Type::Int32:
        return std::get<qint32>(v_) != 0;
    case Type::Double:
        return std::get<double>(v_) != 0.0;
    case Type::Date:
        return !std::get<::Date>(v_).isZero();
    case Type::String: {
        // The two words are tried before the number reader, which would refuse them. Other texts
        // count by value: "0.0" is false, "-2" is true, "yes" raises 13.
        const QString text = std::get<QString>(v_).trimmed();
        if (text.compare(u"True", Qt::CaseInsensitive) == 0)
            return true;
        if (text.compare(u"False", Qt::CaseInsensitive) == 0)
            return false;
        return textToDouble(text) != 0.0;
    }
    case Type::Object:
        return defaultValueOf(std::get<std::shared_ptr<IObject>>(v_)).toBool();
    case Type::Missing:
    case Type::Array:
        break;
    }
    raiseRuntime(13);
}

// An Int32 also takes the default path: a double holds it exactly, and 40000 is then refused with
// 6 by the range check.
qint16 Variant::toInt16() const {
    switch (type()) {
    case Type::Int16:
        return std::get<qint16>(v_);
    case Type::Object:
        return defaultValueOf(std::get<std::shared_ptr<IObject>>(v_)).toInt16();
    default:
        return roundToInteger<qint16>(toDouble());
    }
}

// Stored integers are returned directly since both kinds fit. "2147483647.5" rounds up to
// 2147483648 and raises 6.
qint32 Variant::toInt32() const {
    switch (type()) {
    case Type::Int16:
        return std::get<qint16>(v_);
    case Type::Int32:
        return std::get<qint32>(v_);
    case Type::Object:
        return defaultValueOf(std::get<std::shared_ptr<IObject>>(v_)).toInt32();
    default:
        return roundToInteger<qint32>(toDouble());
    }
}

double Variant::toDouble() const {
    switch (type()) {
    case Type::Empty:
        return 0.0;
    case Type::Null:
        raiseRuntime(94);
    case Type::Boolean:
        // True is -1, not 1, so toInt16 and toInt32 give -1 as well.
        return std::get<bool>(v_) ? -1.0 : 0.0;
    case Type::Int16:
        return std::get<qint16>(v_);
    case Type::Int32:
        return std::get<qint32>(v_);
    case Type::Double:
        return std::get<double>(v_);
    case Type::Date:
        // The time of day is the fraction, so the integer conversions round it: 2023-03-15 12:00
        // is 45000.5 and toInt32 gives 45000.
        return std::get<::Date>(v_).toOleDate();
    case Type::String:
        return textToDouble(std::get<QString>(v_));
    case Type::Object:
        return defaultValueOf(std::get<std::shared_ptr<IObject>>(v_)).toDouble();
    case Type::Missing:
    case Type::Array:
        break;
    }
    raiseRuntime(13);
}

// Numbers are written with the C locale and at most 15 significant digits,
// in exponent form from 1E+15 up and below 1E-04 ("1.5", "1E+20", "1E-05").
QString Variant::toString() const {
    switch (type()) {
    case Type::Empty:
        return QString();
    case Type::Null:
        raiseRuntime(94);
    case Type::Boolean:
        return std::get<bool>(v_) ? QStringLiteral("True") : QStringLiteral("False");
    case Type::Int16:
        return QString::number(std::get<qint16>(v_));
    case Type::Int32:
        return QString::number(std::get<qint32>(v_));
    case Type::Double: {
        const double d = std::get<double>(v_);
        // Negative zero equals 0.0 and is replaced, so "-0" is not written. Fifteen digits hide
        // rounding noise (0.1 + 0.2 gives "0.3"), so the text need not read back as the same
        // double.
        return QString::number(d == 0.0 ? 0.0 : d, 'G', 15);
    }
    case Type::Date:
        return std::get<::Date>(v_).toString();
    case Type::String:
        return std::get<QString>(v_);
    case Type::Object:
        return defaultValueOf(std::get<std::shared_ptr<IObject>>(v_)).toString();
    case Type::Missing:
    case Type::Array:
        break;
    }
    raiseRuntime(13);
}

// Numbers are serial days; texts must be ISO dates ("yyyy-MM-dd" with an
// optional " HH:mm:ss").
::Date Variant::toDate() const {
    switch (type()) {
    case Type::Empty:
        return ::Date();
    case Type::Null:
        raiseRuntime(94);
    case Type::Date:
        return std::get<::Date>(v_);
    case Type::Boolean:
    case Type::Int16:
    case Type::Int32:
    case Type::Double:
        // Booleans go by their numeric value too: True is serial day -1, 1899-12-29.
        return ::Date::fromOleDate(toDouble());
    case Type::String: {
        ::Date date;
        // A text is not tried as a serial day: "45000" raises 13, while the number 45000 converts.
        if (::Date::fromIsoText(std::get<QString>(v_).trimmed(), &date))
            return date;
        break;
    }
    case Type::Object:
        return defaultValueOf(std::get<std::shared_ptr<IObject>>(v_)).toDate();
    case Type::Missing:
    case Type::Array:
        break;
    }
    raiseRuntime(13);
}

// Does not follow default values, and the reference returned may be null.
std::shared_ptr<IObject> Variant::toObject() const {
    if (const auto* object = std::get_if<std::shared_ptr<IObject>>(&v_))
        return *object;
    raiseRuntime(13);
}

// The reference points into the shared vector, so it must not outlive this value; an assignment or
// a call of array() can release that vector.
const VariantArray& Variant::toArray() const {
    if (const auto* items = std::get_if<std::shared_ptr<VariantArray>>(&v_))
        return **items;
    raiseRuntime(13);
}

VariantArray& Variant::array() {
    auto* items = std::get_if<std::shared_ptr<VariantArray>>(&v_);
    if (!items)
        raiseRuntime(13);
    // Clones a vector that others hold, so that writes do not reach them. A copy of this value
    // made later shares the vector again, so a reference kept across the copy would write into
    // both.
    if (items->use_count() > 1)
        *items = std::make_shared<VariantArray>(**items);
    return **items;
}

// Nothing is converted: Int16 1 and Int32 1 differ. Two Nulls are equal, and a Double NaN differs
// from itself.
bool Variant::operator==(const Variant& other) const {
    if (type() != other.type())
        return false;
    // Comparing v_ directly would compare the array pointers; equal pointers only spare the walk
    // through the elements.
    if (type() == Type::Array) {
        const auto& a = std::get<std::shared_ptr<VariantArray>>(v_);
        const auto& b = std::get<std::shared_ptr<VariantArray>>(other.v_);
        return a == b || *a == *b;
    }
    return v_ == other.v_;
}

namespace rt {

bool CBool(const Variant& v) { return v.toBool(); }
qint16 CInt(const Variant& v) { return v.toInt16(); }
qint32 CLng(const Variant& v) { return v.toInt32(); }
double CDbl(const Variant& v) { return v.toDouble(); }
QString CStr(const Variant& v) { return v.toString(); }
bool IsNumeric(const Variant& v) { return v.isNumeric(); }

// *out changes only on success, and a null out just tests the text. Overflow gives false, but
// "1E-400" gives true with 0.
bool parseNumber(const QString& text, double* out) {
    double value = 0;
    if (readNumber(text, &value) != NumberRead::Ok)
        return false;
    if (out)
        *out = value;
    return true;
}

// Decides by the distance to the floor, which also serves negative values: -1.7 has floor -2 and
// distance 0.3, so it gives -2.
double roundHalfEven(double v) {
    if (!std::isfinite(v))
        return v;
    const double floor = std::floor(v);
    const double diff = v - floor;
    if (diff < 0.5)
        return floor;
    if (diff > 0.5)
        return floor + 1.0;
    // On a tie the even neighbour wins: 2.5 stays at 2, 3.5 goes to 4, and -2.5 has floor -3 and
    // goes to -2. fmod gives -1 for an odd negative floor, which also differs from 0.
    return std::fmod(floor, 2.0) == 0.0 ? floor : floor + 1.0;
}

}  // namespace rt
