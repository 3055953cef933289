/*
 * Implements a string object whose positions count from 1 and whose searches return 0 for "not
 * found". The stored value and the text arguments become plain text through textOf, which follows
 * object references with resolve and then converts. Methods that change text leave the object
 * alone and return a new BString from create; only the two setters change value_. The public
 * operations run inside GM_TRY and GM_CATCH, which get the method's label and its arguments, so a
 * raised error passes through each nested call on its way out.
 */
#include "shared/text/BString.h"

#include <limits>

#include "errors/ExceptionHandler.h"
#include "platform/runtime/Failure.h"
#include "platform/runtime/StringFunctions.h"

namespace {

const QString kSource = QStringLiteral("BString");

// Set references may form a loop (a references b, b references a); following
// them stops here.
constexpr int kMaxReferenceDepth = 64;

// Qt sizes can be wider than 32 bits; a text too long for the result type raises instead of giving
// a truncated, perhaps negative, number.
qint32 toInt32(qsizetype n)
{
    if (n > std::numeric_limits<qint32>::max())
        raiseRuntime(6, kSource);
    return qint32(n);
}

// Signed overflow is undefined in C++, so the sum is tested by the builtin and raises before a
// wrapped position can be used.
qint32 checkedAdd(qint32 a, qint32 b)
{
    qint32 sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        raiseRuntime(6, kSource);
    return sum;
}

Qt::CaseSensitivity mode(bool caseSensitive)
{
    return caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
}

// The plain value an object reference stands for: a BString's stored value,
// any other object's default value, followed while that is an object.
Variant resolve(const Variant& value)
{
    Variant current = value;
    // Each round replaces an object by what it holds. A BString holding a reference to a BString
    // with "x" takes two rounds, and the third returns "x". A chain of 64 objects already raises,
    // as the plain value would be seen only in a 65th round.
    for (int depth = 0; depth < kMaxReferenceDepth; ++depth) {
        if (!current.isObject())
            return current;
        const std::shared_ptr<IObject> object = current.toObject();
        // An object variant may hold a null pointer, which must be caught before the casts below
        // use it.
        if (!object)
            raiseRuntime(91, kSource);
        // Value() gives back the stored value unresolved, possibly another object, so the loop
        // goes on from there.
        if (const auto* other = dynamic_cast<const BString*>(object.get()))
            current = other->Value();
        else if (const auto* holder = dynamic_cast<const IDefaultValue*>(object.get()))
            current = holder->defaultValue();
        else
            raiseRuntime(438, kSource);
    }
    raiseRuntime(28, kSource);
}

// Lets callers pass a number, a BString or another object with a default value wherever text is
// expected.
QString textOf(const Variant& value)
{
    return rt::CStr(resolve(value));
}

qint32 indexOf(const QString& text, const QString& find, bool caseSensitive)
{
    // Decided before asking Qt: an empty text finds nothing, an empty search
    // text is found at 1.
    if (text.isEmpty())
        return 0;
    if (find.isEmpty())
        return 1;
    // Qt counts from 0 and gives -1 for no match; adding 1 turns these into position 1 and 0.
    return toInt32(text.indexOf(find, 0, mode(caseSensitive)) + 1);
}

}  // namespace

BString::BString() = default;
BString::~BString() = default;

// An Empty value skips the setter and leaves the new object as constructed. Other values are
// resolved by setValue, so the result never holds a reference.
std::shared_ptr<BString> BString::create(const Variant& value)
{
    auto result = std::make_shared<BString>();
    if (!value.isEmpty())
        result->setValue(value);
    return result;
}

// Worked out anew at each call, so after setValueRef it shows the present value of the referenced
// object. It can raise for the same reason.
QString BString::text() const
{
    return textOf(value_);
}

bool BString::EqualTo(const Variant& OtherString, bool CaseSensitive) const
{
    GM_TRY {
        return QString::compare(text(), textOf(OtherString), mode(CaseSensitive)) == 0;
    }
    GM_CATCH("BString.EqualTo(OtherString,CaseSensitive)", OtherString, CaseSensitive)
}

std::shared_ptr<BString> BString::ToLower() const
{
    GM_TRY {
        return create(rt::LCase(text()));
    }
    GM_CATCH("BString.ToLower")
}

std::shared_ptr<BString> BString::ToUpper() const
{
    GM_TRY {
        return create(rt::UCase(text()));
    }
    GM_CATCH("BString.ToUpper")
}

// The result is the start of the last match, counted from the front: "abc" in "abcabc" gives 4.
// The -1 makes Qt begin at the last character.
qint32 BString::LastIndexOf(const Variant& Str, bool CaseSensitive) const
{
    GM_TRY {
        const QString t = text();
        const QString s = textOf(Str);
        // Decided before asking Qt, whose lastIndexOf("") gives the size: an
        // empty search text is found at the last position.
        if (t.isEmpty())
            return 0;
        if (s.isEmpty())
            return toInt32(t.size());
        return toInt32(t.lastIndexOf(s, -1, mode(CaseSensitive)) + 1);
    }
    GM_CATCH("BString.LastIndexOf(str,CaseSensitive)", Str, CaseSensitive)
}

// An empty OldValue returns the text unchanged. Qt would otherwise insert the new text around each
// character.
std::shared_ptr<BString> BString::ReplaceStr(const Variant& OldValue, const Variant& NewValue,
                                             bool CaseSensitive) const
{
    GM_TRY {
        QString t = text();
        const QString oldText = textOf(OldValue);
        const QString newText = textOf(NewValue);
        if (!oldText.isEmpty())
            t.replace(oldText, newText, mode(CaseSensitive));
        return create(t);
    }
    GM_CATCH("BString.ReplaceStr(OldValue,NewValue,CaseSensitive)", OldValue, NewValue,
             CaseSensitive)
}

QString BString::ToString() const
{
    GM_TRY {
        return text();
    }
    GM_CATCH("BString.ToString")
}

std::shared_ptr<BString> BString::Trim() const
{
    GM_TRY {
        return create(rt::Trim(text()));
    }
    GM_CATCH("BString.Trim")
}

// The order of the checks is part of the behaviour. Length 0 gives empty text even for a Start
// that would raise otherwise, and a Start beyond the end gives empty text, not an error. A Length
// that runs past the end is cut there: "hello" with 4 and 10 gives "lo".
std::shared_ptr<BString> BString::SubString(qint32 Start, qint32 Length) const
{
    GM_TRY {
        if (Length == 0)
            return create(QString());
        if (Start < 1 || (Length < 0 && Length != kToEnd))
            raiseRuntime(5, kSource);
        const QString t = text();
        if (Start > t.size())
            return create(QString());
        if (Length == kToEnd)
            return create(t.mid(Start - 1));
        return create(t.mid(Start - 1, Length));
    }
    GM_CATCH("BString.SubString(Start,Length)", Start, Length)
}

// Joins what lies before startIdx to what follows the removed part. For "abcdef" with 2 and 3,
// resume is 5, the head is "a", the tail "ef" and the result "aef". A sum of startIdx and Count
// beyond 32 bits raises, so a huge Count cannot stand for "up to the end".
std::shared_ptr<BString> BString::Remove(qint32 startIdx, qint32 Count) const
{
    GM_TRY {
        const qint32 resume = checkedAdd(startIdx, Count);
        const QString head = SubString(1, checkedAdd(startIdx, -1))->ToString();
        const QString tail = SubString(resume)->ToString();
        return create(head + tail);
    }
    GM_CATCH("BString.Remove(startIdx,Count)", startIdx, Count)
}

qint32 BString::IndexOf(const Variant& Str, bool CaseSensitive) const
{
    GM_TRY {
        return indexOf(text(), textOf(Str), CaseSensitive);
    }
    GM_CATCH("BString.IndexOf(str,CaseSensitive)", Str, CaseSensitive)
}

// A Position past the end gives an empty BString, while one below 1 raises, both by the rules of
// SubString.
std::shared_ptr<BString> BString::CharAt(qint32 Position) const
{
    GM_TRY {
        return SubString(Position, 1);
    }
    GM_CATCH("BString.CharAt(Position)", Position)
}

// Counts UTF-16 code units, as QString does, so a character outside the basic plane counts as 2.
qint32 BString::Length() const
{
    GM_TRY {
        return toInt32(text().size());
    }
    GM_CATCH("BString.Length")
}

// Cuts a piece as long as Str and compares the two. Near the end the piece is shorter, so the
// answer is false without an error. An empty Str matches at any Position, even 0, because a zero
// length is accepted before Start is checked.
bool BString::CompSubStr(const Variant& Str, qint32 Position, bool CaseSensitive) const
{
    GM_TRY {
        const QString s = textOf(Str);
        return SubString(Position, toInt32(s.size()))->EqualTo(s, CaseSensitive);
    }
    GM_CATCH("BString.CompSubStr(str,Position,CaseSensitive)", Str, Position, CaseSensitive)
}

// The end token is searched only behind the start token. In "a]b[c]d" with "[" and "]", f is 4,
// the rest becomes "c]d", g is 2 and the result is "c"; the earlier "]" plays no part. If either
// token is missing, the result is empty.
std::shared_ptr<BString> BString::ValueBetweenTokens(const Variant& StartToken,
                                                     const Variant& EndToken,
                                                     qint32 StartPosition,
                                                     bool CaseSensitive) const
{
    GM_TRY {
        std::shared_ptr<BString> rest = SubString(StartPosition);
        const QString startText = textOf(StartToken);
        const qint32 f = rest->IndexOf(startText, CaseSensitive);
        if (f < 1)
            return create(QString());
        rest = rest->SubString(checkedAdd(f, toInt32(startText.size())));
        const qint32 g = rest->IndexOf(EndToken, CaseSensitive);
        if (g < 1)
            return create(QString());
        return rest->SubString(1, g - 1);
    }
    GM_CATCH("BString.ValueBetweenTokens(StartToken,EndToken,StartPos,CaseSensitive)", StartToken,
             EndToken, StartPosition, CaseSensitive)
}

// With the flag set, a missing token gives empty text. Without it, a missing start token means the
// value begins at StartPosition, and a missing end token means it runs to the end: "a=1" with "a="
// and ";" gives "1".
std::shared_ptr<BString> BString::ValueBetweenTokensAdvanced(const Variant& StartToken,
                                                             const Variant& EndToken,
                                                             qint32 StartPosition,
                                                             bool CaseSensitive,
                                                             bool ReturnEmptyWhenTokenNotFound) const
{
    GM_TRY {
        std::shared_ptr<BString> rest = SubString(StartPosition);
        const QString startText = textOf(StartToken);
        const qint32 f = rest->IndexOf(startText, CaseSensitive);
        if (f >= 1) {
            rest = rest->SubString(checkedAdd(f, toInt32(startText.size())));
        } else if (ReturnEmptyWhenTokenNotFound) {
            return create(QString());
        }
        const qint32 g = rest->IndexOf(EndToken, CaseSensitive);
        if (g >= 1)
            return rest->SubString(1, g - 1);
        if (f >= 1 && ReturnEmptyWhenTokenNotFound)
            return create(QString());
        return rest;
    }
    GM_CATCH("BString.ValueBetweenTokensAdvanced(StartToken,EndToken,StartPosition,CaseSensitive,"
             "ReturnEmptyWhenTokenNotFound)",
             StartToken, EndToken, StartPosition, CaseSensitive, ReturnEmptyWhenTokenNotFound)
}

// Stores the plain value found now, so later changes to a source object do not show here. If
// resolving raises, the old value stays.
void BString::setValue(const Variant& vData)
{
    GM_TRY {
        value_ = resolve(vData);
    }
    GM_CATCH("BString.Value(vData)", vData)
}

// Keeps the object itself and does not look into it. A null pointer or a loop is therefore
// accepted here and raises only when the text is read.
void BString::setValueRef(std::shared_ptr<IObject> vData)
{
    GM_TRY {
        value_ = Variant(vData);
    }
    GM_CATCH("BString.Value(vData)", vData)
}

// May return an object after setValueRef; callers that need text have to resolve it, as textOf
// does.
Variant BString::Value() const
{
    GM_TRY {
        return value_;
    }
    GM_CATCH("BString.Value")
}

Variant BString::defaultValue() const
{
    return Value();
}

QString BString::typeName() const
{
    return QStringLiteral("BString");
}
