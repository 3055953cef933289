/*
 * Holds a mutable text of UTF-16 units in one growing buffer and edits it in place. length_ counts
 * the units in use, capacity_ is the highest index at() accepts, and the buffer has at least
 * capacity_ + 1 units, which leaves room for a terminating zero. Methods that lengthen the text
 * grow the buffer first, then fill in the units and set length_ last; Replace builds a new buffer
 * instead. Find remembers the skip table of its last search text, and GetFindCount and a
 * case-sensitive Replace go through it. Case folding covers the letters a to z only.
 */
#include "shared/text/CString.h"

#include <QFileDevice>
#include <QIODevice>
#include <algorithm>
#include <cstring>
#include <limits>

#include "errors/ExceptionHandler.h"
#include "platform/runtime/Ansi.h"
#include "platform/runtime/Failure.h"

namespace {

const QString kSource = QStringLiteral("CString");
constexpr qint32 kInitialCapacity = 256;
// Skip-table entries are 16-bit.
constexpr qint32 kMaxSearchLength = 32767;

[[noreturn]] void invalidLength()
{
    throw Failure(5, kSource, QStringLiteral("Invalid length"));
}

[[noreturn]] void invalidStart()
{
    throw Failure(5, kSource, QStringLiteral("Invalid starting position"));
}

// Raises 6 when a 64-bit count or position does not fit in 32 bits, instead of letting it wrap.
qint32 toInt32(qint64 n)
{
    if (n > std::numeric_limits<qint32>::max() || n < std::numeric_limits<qint32>::min())
        raiseRuntime(6, kSource);
    return qint32(n);
}

// Adds in 64 bits, where two 32-bit values cannot overflow, and checks the result: 2147483647 + 1
// raises 6.
qint32 checkedAdd(qint32 a, qint32 b)
{
    return toInt32(qint64(a) + qint64(b));
}

// Maps a to z onto A to Z and leaves other units alone, accented letters included. One unit stays
// one unit, so positions in folded and unfolded text agree.
inline char16_t foldUnit(char16_t u)
{
    return (u >= u'a' && u <= u'z') ? char16_t(u - 32) : u;
}

// The pointer leads into the string's own data, so s must outlive it and stay unchanged while it
// is in use.
inline const char16_t* unitsOf(const QString& s)
{
    return reinterpret_cast<const char16_t*>(s.utf16());
}

QString asciiUpper(const QString& s)
{
    QString result = s;
    for (QChar& c : result)
        c = QChar(foldUnit(c.unicode()));
    return result;
}

// The text a text-or-CString argument stands for.
QString argumentText(const Variant& v)
{
    if (v.isObject()) {
        // A CString argument is read through its Value(); any other object is left to Variant's
        // own text conversion.
        if (const auto* other = dynamic_cast<const CString*>(v.toObject().get()))
            return other->Value();
    }
    return v.toString();
}

// Used for error reports, where a count the caller left out is passed on as missing and not as a
// number.
Variant optionalArg(std::optional<qint32> n)
{
    return n ? Variant(*n) : Variant::missing();
}

QString deviceName(const QIODevice& device)
{
    if (const auto* file = qobject_cast<const QFileDevice*>(&device))
        return file->fileName();
    return device.objectName();
}

void buildSkipTable(const char16_t* search, qint32 n, CString::SkipTable& table)
{
    if (n > kMaxSearchLength)
        raiseRuntime(6, kSource);
    // A low byte that does not occur in the search text allows a shift by the whole length. For
    // "ABC" the loop below then sets A to 2, B to 1 and C to 0.
    table.fill(qint16(n));
    // Units sharing a low byte share an entry; the last one written is the
    // smallest shift of them all, so no occurrence is skipped.
    for (qint32 j = 1; j <= n; ++j)
        table[search[j - 1] & 0xFF] = qint16(n - j);
}

// Horspool over units read through unitAt(k), k 0-based; windows start at
// `first` or later and end before `end`. Returns the 0-based start of the
// leftmost occurrence, or -1. An entry of 0 only says that the low byte
// matches the last search unit, so that unit is compared as well.
template <bool Fold, class UnitAt>
qint64 horspool(const UnitAt& unitAt, qint64 first, qint64 end, const char16_t* search, qint32 n,
                const CString::SkipTable& table)
{
    // n must be at least 1, because the last unit is read at once; Find and Replace reject an
    // empty text beforehand. Searching "ABC" in "XXABC" from 0, i starts at 2, the A there shifts
    // it by 2, and the C at 4 completes the hit that starts at 2.
    const char16_t last = search[n - 1];
    qint64 i = first + n - 1;
    while (i < end) {
        char16_t u = unitAt(i);
        if constexpr (Fold)
            u = foldUnit(u);
        const qint16 d = table[u & 0xFF];
        if (d > 0) {
            i += d;
            continue;
        }
        if (u == last) {
            const qint64 start = i - n + 1;
            // The comparison stops at n - 1 because the window's last unit has already been
            // matched.
            qint32 k = 0;
            while (k < n - 1) {
                char16_t w = unitAt(start + k);
                if constexpr (Fold)
                    w = foldUnit(w);
                if (w != search[k])
                    break;
                ++k;
            }
            if (k == n - 1)
                return start;
        }
        // An entry of 0 offers no shift, so after a failed comparison the window moves by a single
        // unit. Without this step the loop would stay on the same i.
        ++i;
    }
    return -1;
}

// The leftmost occurrence in units[0..length), or -1: a scan for the first
// search unit, then a check of the rest. Any leftmost search gives the hits
// Find gives; this one keeps the loop free of the data-dependent skips that
// make Horspool slow for the one- and two-unit texts of the normalising
// passes. `search` is upper-cased when folding.
qint64 scanFirstUnit(const char16_t* units, qint64 length, const char16_t* search, qint32 n,
                     bool fold)
{
    // Keeps end below from falling before units when the search text is longer than the range.
    if (length < n)
        return -1;
    const char16_t first = search[0];
    // When folding, a first unit that is a letter must be looked for in both cases. Any other
    // first unit has one form and can go to std::find.
    const bool bothCases = fold && first >= u'A' && first <= u'Z';
    const char16_t lower = char16_t(first + 32);
    // One past the last possible start: with length 5 and n 2 the starts 0 to 3 remain, so reading
    // at[k] stays inside the range.
    const char16_t* const end = units + (length - n + 1);
    for (const char16_t* at = units;; ++at) {
        if (bothCases) {
            while (at < end && *at != first && *at != lower)
                ++at;
        } else {
            at = std::find(at, end, first);
        }
        if (at == end)
            return -1;
        qint32 k = 1;
        while (k < n && (fold ? foldUnit(at[k]) : at[k]) == search[k])
            ++k;
        if (k == n)
            return at - units;
    }
}

}  // namespace

// Gives the object its first capacity, which at() and writeUnits need before they can accept an
// index beyond it.
CString::CString()
{
    GM_TRY {
        SetBufferSize(kInitialCapacity, false);
    }
    GM_CATCH("CString.Class_Initialize")
}

CString::~CString() = default;

QString CString::typeName() const
{
    return QStringLiteral("CString");
}

// The bound is capacity_, not length_, and capacity_ itself is a valid index: it is the extra unit
// that holds the terminator when the buffer is full. Callers that must stay inside the text check
// length_ themselves.
char16_t& CString::at(qint64 index)
{
    if (index < 0 || index > capacity_)
        raiseRuntime(9, kSource);
    return buf_[size_t(index)];
}

char16_t CString::at(qint64 index) const
{
    if (index < 0 || index > capacity_)
        raiseRuntime(9, kSource);
    return buf_[size_t(index)];
}

// Raises the capacity and ignores requests that are no larger, so callers need not test first. The
// buffer may move, so pointers into it taken earlier must not be used afterwards.
void CString::growTo(qint32 newCapacity)
{
    if (newCapacity <= capacity_)
        return;
    const size_t needed = size_t(newCapacity) + 1;
    if (buf_.size() < needed) {
        // Logical growth is exact; physical growth doubles so that a run of
        // appends stays amortised O(1).
        buf_.resize(std::max(needed, buf_.size() * 2));
    }
    // Units past the old capacity were dropped by an earlier shrink: a grown
    // buffer shows them as zero.
    std::fill(buf_.begin() + capacity_ + 1, buf_.begin() + qint64(needed), char16_t(0));
    // Updated last, since the fill above starts from the old capacity. Going from 4 to 6, it
    // clears the units at 5 and 6.
    capacity_ = newCapacity;
}

// Copies count units to the 0-based index without growing the buffer or changing length_. Checking
// the first and last target index covers those between. memmove is needed because the source may
// overlap the target, as when an object is assigned to its own right part. A count of 0 returns
// before any index is checked.
void CString::writeUnits(qint32 index, const char16_t* units, qint32 count)
{
    if (count <= 0)
        return;
    at(index);
    at(qint64(index) + count - 1);
    std::memmove(buf_.data() + index, units, size_t(count) * sizeof(char16_t));
}

// Sets the capacity exactly, and cuts the text when it no longer fits. clearIt takes effect only
// while the text is empty; otherwise the content is kept as far as the new size allows.
void CString::SetBufferSize(qint32 newSize, bool clearIt)
{
    GM_TRY {
        if (newSize < 0)
            raiseRuntime(9, kSource);
        if (newSize == std::numeric_limits<qint32>::max())
            raiseRuntime(6, kSource);
        if (clearIt && length_ == 0) {
            // A fresh zeroed buffer, larger or smaller than before, so units left over from
            // earlier text disappear.
            buf_.assign(size_t(newSize) + 1, char16_t(0));
            capacity_ = newSize;
        } else if (newSize > capacity_) {
            growTo(newSize);
        } else {
            // Shrinking normally lowers only the limit, and growTo clears the units beyond it if
            // the capacity rises again.
            capacity_ = newSize;
            // Memory is given back only when the buffer is large and mostly unneeded. With 8193
            // units, a new size of 1000 releases it (4 * 1001 = 4004), while 3000 does not (4 *
            // 3001 = 12004).
            if (buf_.size() > 4 * (size_t(newSize) + 1) && buf_.size() > 4096) {
                buf_.resize(size_t(newSize) + 1);
                buf_.shrink_to_fit();
            }
        }
        length_ = std::min(length_, capacity_);
    }
    GM_CATCH("CString.SetBufferSize(newSize,clearIt)", newSize, clearIt)
}

QString CString::Value() const
{
    GM_TRY {
        if (length_ == 0)
            return QString();
        return QString(reinterpret_cast<const QChar*>(buf_.data()), length_);
    }
    GM_CATCH("CString.Value")
}

// length_ changes only after the units are in place, so an error while growing leaves the old
// text. No terminator is written here; StrPtr adds it on demand.
void CString::setValue(const QString& NewValue)
{
    GM_TRY {
        const qint32 n = toInt32(NewValue.size());
        growTo(n);
        writeUnits(0, unitsOf(NewValue), n);
        length_ = n;
    }
    GM_CATCH("CString.Value(NewValue)", NewValue)
}

// Writes the terminating zero just before handing out the pointer, because the other methods do
// not maintain one; this is why the method is not const. The pointer holds only until the buffer
// is replaced or moved, and later edits may overwrite the zero.
const char16_t* CString::StrPtr()
{
    GM_TRY {
        at(length_) = 0;
        return buf_.data();
    }
    GM_CATCH("CString.StrPtr")
}

qint32 CString::Length() const
{
    GM_TRY {
        return length_;
    }
    GM_CATCH("CString.Length")
}

// Lengthening pads with blanks, so "abc" set to 5 becomes "abc" and two blanks. Shortening moves
// only the end: the units cut off stay in the buffer, but a later lengthening overwrites them with
// blanks.
void CString::setLength(qint32 NewValue)
{
    GM_TRY {
        if (NewValue < 0)
            invalidLength();
        growTo(NewValue);
        if (NewValue > length_)
            std::fill(buf_.begin() + length_, buf_.begin() + NewValue, u' ');
        length_ = NewValue;
    }
    GM_CATCH("CString.Length(NewValue)", NewValue)
}

// Only the length is reset. Capacity and old units stay, so refilling needs no new memory, and
// TrimToNull can still see those units.
void CString::Clear()
{
    GM_TRY {
        length_ = 0;
    }
    GM_CATCH("CString.Clear")
}

// The copy has its own buffer, so later changes to one object do not reach the other. Not const,
// because StrPtr writes the terminator.
std::shared_ptr<CString> CString::Copy()
{
    GM_TRY {
        auto copy = std::make_shared<CString>();
        copy->CopyData(StrPtr(), length_);
        return copy;
    }
    GM_CATCH("CString.copy")
}

// Replaces the whole text with NumChars units from sourceAddr, which must all be readable; zero
// units are copied like any other and do not end the text.
void CString::CopyData(const char16_t* sourceAddr, qint32 NumChars)
{
    GM_TRY {
        if (NumChars < 0)
            invalidLength();
        if (NumChars > capacity_) {
            // Growth may move this object's own buffer, which the source may
            // lie in.
            const std::vector<char16_t> source(sourceAddr, sourceAddr + NumChars);
            growTo(NumChars);
            writeUnits(0, source.data(), NumChars);
        } else {
            // Without growth the buffer stays where it is, so a source inside it remains valid,
            // and writeUnits copes with the overlap.
            writeUnits(0, sourceAddr, NumChars);
        }
        length_ = NumChars;
    }
    GM_CATCH("CString.CopyData(sourceAddr,NumChars)", quintptr(sourceAddr), NumChars)
}

// index is 0-based. A count of 0 or less gives an empty object without looking at index, so
// callers may pass a position at the very end.
std::shared_ptr<CString> CString::substring(qint32 index, qint32 count) const
{
    auto result = std::make_shared<CString>();
    if (count > 0) {
        // Both ends are checked before a raw pointer into the buffer is passed on, since CopyData
        // cannot check its source.
        at(index);
        at(qint64(index) + count - 1);
        result->CopyData(buf_.data() + index, count);
    }
    return result;
}

std::shared_ptr<CString> CString::Left(qint32 NumChars) const
{
    GM_TRY {
        if (NumChars < 0)
            invalidLength();
        return substring(0, std::min(NumChars, length_));
    }
    GM_CATCH("CString.Left(NumChars)", NumChars)
}

// Overwrites units in place and leaves the length alone. The smallest of NumChars, the text's
// length and the new value's length decides how many: on "abcdef", NumChars 4 with "XY" gives
// "XYcdef".
void CString::setLeft(qint32 NumChars, const Variant& NewValue)
{
    GM_TRY {
        if (NumChars < 0)
            invalidLength();
        const QString text = argumentText(NewValue);
        const qint32 c = std::min({NumChars, length_, toInt32(text.size())});
        writeUnits(0, unitsOf(text), c);
    }
    GM_CATCH("CString.Left(NumChars,NewValue)", NumChars, NewValue)
}

void CString::setLeft(qint32 NumChars, const CString& NewValue)
{
    GM_TRY {
        if (NumChars < 0)
            invalidLength();
        const qint32 c = std::min({NumChars, length_, NewValue.length_});
        writeUnits(0, NewValue.buf_.data(), c);
    }
    GM_CATCH("CString.Left(NumChars,NewValue)", NumChars, NewValue.Value())
}

// NumChars is cut to the length before the start is worked out, so length_ - k cannot become
// negative.
std::shared_ptr<CString> CString::Right(qint32 NumChars) const
{
    GM_TRY {
        if (NumChars < 0)
            invalidLength();
        const qint32 k = std::min(NumChars, length_);
        return substring(length_ - k, k);
    }
    GM_CATCH("CString.Right(NumChars)", NumChars)
}

// The start is counted back from the end by the units really written, not by NumChars: on
// "abcdef", NumChars 4 with "XY" writes at index 4 and gives "abcdXY".
void CString::setRight(qint32 NumChars, const Variant& NewValue)
{
    GM_TRY {
        if (NumChars < 0)
            invalidLength();
        const QString text = argumentText(NewValue);
        const qint32 c = std::min({NumChars, length_, toInt32(text.size())});
        writeUnits(length_ - c, unitsOf(text), c);
    }
    GM_CATCH("CString.Right(NumChars,NewValue)", NumChars, NewValue)
}

void CString::setRight(qint32 NumChars, const CString& NewValue)
{
    GM_TRY {
        if (NumChars < 0)
            invalidLength();
        const qint32 c = std::min({NumChars, length_, NewValue.length_});
        writeUnits(length_ - c, NewValue.buf_.data(), c);
    }
    GM_CATCH("CString.Right(NumChars,NewValue)", NumChars, NewValue.Value())
}

// Works out how many units Mid and setMid cover, and holds their argument checks. The result can
// be 0 or negative when startPos lies past the end, so both callers test for that.
qint32 CString::midCount(qint32 startPos, std::optional<qint32> NumChars) const
{
    if (startPos < 1)
        invalidStart();
    if (NumChars && *NumChars < 0)
        invalidLength();
    // With length 5 and startPos 3 this is 3; with startPos 8 it is -2.
    const qint32 toEnd = toInt32(qint64(length_) - startPos + 1);
    // A count that reaches past the end is cut to toEnd: start 3 and count 9 on five units give 3.
    // The sum is checked first, so start 1 with count 2147483647 raises 6 instead of being cut.
    if (!NumChars || checkedAdd(startPos, *NumChars) > length_)
        return NumChars ? std::min(*NumChars, toEnd) : toEnd;
    return *NumChars;
}

std::shared_ptr<CString> CString::Mid(qint32 startPos, std::optional<qint32> NumChars) const
{
    GM_TRY {
        const qint32 k = midCount(startPos, NumChars);
        if (startPos > length_ || k <= 0)
            return std::make_shared<CString>();
        return substring(startPos - 1, k);
    }
    GM_CATCH("CString.Mid(StartPos,NumChars)", startPos, optionalArg(NumChars))
}

// Overwrites in place from startPos and does not change the length: on "abcdef", start 3 without a
// count and "XY" give "abXYef". A start past the end writes nothing, since c is then not positive.
void CString::setMid(qint32 startPos, std::optional<qint32> NumChars, const Variant& NewValue)
{
    GM_TRY {
        const qint32 k = midCount(startPos, NumChars);
        const QString text = argumentText(NewValue);
        const qint32 c = std::min(k, toInt32(text.size()));
        if (c > 0)
            writeUnits(startPos - 1, unitsOf(text), c);
    }
    GM_CATCH("CString.Mid(StartPos,NumChars,NewValue)", startPos, optionalArg(NumChars), NewValue)
}

void CString::setMid(qint32 startPos, std::optional<qint32> NumChars, const CString& NewValue)
{
    GM_TRY {
        const qint32 k = midCount(startPos, NumChars);
        const qint32 c = std::min(k, NewValue.length_);
        if (c > 0)
            writeUnits(startPos - 1, NewValue.buf_.data(), c);
    }
    GM_CATCH("CString.Mid(StartPos,NumChars,NewValue)", startPos, optionalArg(NumChars),
             NewValue.Value())
}

// -1 marks an empty text, which keeps it apart from a text whose first unit is 0.
qint32 CString::Asc() const
{
    GM_TRY {
        return length_ == 0 ? -1 : qint32(at(0));
    }
    GM_CATCH("CString.Asc")
}

// Positions outside the text give 0 instead of an error, so the result alone does not tell them
// from a stored zero unit.
char16_t CString::Char(qint32 index) const
{
    GM_TRY {
        if (index < 1 || index > length_)
            return 0;
        return at(index - 1);
    }
    GM_CATCH("CString.Char(index)", index)
}

// Positions outside the text are ignored, so this can neither raise an error for them nor lengthen
// the text.
void CString::setChar(qint32 index, char16_t NewValue)
{
    GM_TRY {
        if (index >= 1 && index <= length_)
            at(index - 1) = NewValue;
    }
    GM_CATCH("CString.Char(index,NewValue)", index, qint32(NewValue))
}

namespace {

// Instr's plain scan; `at` is the object's checked accessor, so a start
// before the first unit raises 9 where the scan touches it.
template <class UnitAt>
qint32 plainScan(const UnitAt& unitAt, qint32 length, const char16_t* search, qint32 n,
                 qint32 startPos)
{
    // An empty search text is found at startPos itself, whatever its value, even past the end of
    // the text.
    if (n == 0)
        return startPos;
    // Negative when the search text is longer than the text, which ends the loop at once for a
    // start of 1 or more. For "ca" in "abcabc" it is 4, and the hit at index 2 is returned as 3.
    const qint64 lastStart = qint64(length) - n;
    for (qint64 e = checkedAdd(startPos, -1); e <= lastStart; ++e) {
        if (unitAt(e) != search[0])
            continue;
        qint32 k = 1;
        while (k < n && unitAt(e + k) == search[k])
            ++k;
        if (k == n)
            return qint32(e + 1);
    }
    return 0;
}

}  // namespace

qint32 CString::Instr(const Variant& search, qint32 startPos) const
{
    GM_TRY {
        const QString text = argumentText(search);
        return plainScan([this](qint64 k) { return at(k); }, length_, unitsOf(text),
                         toInt32(text.size()), startPos);
    }
    GM_CATCH("CString.Instr(search,StartPos)", search, startPos)
}

qint32 CString::Instr(const CString& search, qint32 startPos) const
{
    GM_TRY {
        const std::vector<char16_t> units(search.buf_.begin(), search.buf_.begin() + search.length_);
        return plainScan([this](qint64 k) { return at(k); }, length_, units.data(), search.length_,
                         startPos);
    }
    GM_CATCH("CString.Instr(search,StartPos)", search.Value(), startPos)
}

// Changes this object and returns it, so calls can be chained; LCase and ReverseStr do the same.
CString& CString::UCase()
{
    GM_TRY {
        for (qint32 i = 0; i < length_; ++i)
            buf_[size_t(i)] = foldUnit(buf_[size_t(i)]);
        return *this;
    }
    GM_CATCH("CString.UCase")
}

CString& CString::LCase()
{
    GM_TRY {
        for (qint32 i = 0; i < length_; ++i) {
            // Tests the range itself because foldUnit only works towards upper case. Letters
            // outside A to Z stay as they are.
            const char16_t u = buf_[size_t(i)];
            if (u >= u'A' && u <= u'Z')
                buf_[size_t(i)] = char16_t(u + 32);
        }
        return *this;
    }
    GM_CATCH("CString.LCase")
}

// Reverses the units in use only; those between length_ and the capacity keep their places.
CString& CString::ReverseStr()
{
    GM_TRY {
        std::reverse(buf_.begin(), buf_.begin() + length_);
        return *this;
    }
    GM_CATCH("CString.ReverseStr")
}

CString& CString::Append(const Variant& arg)
{
    GM_TRY {
        if (arg.isObject()) {
            // A CString goes to the other overload, which copies the units before growing and so
            // copes with an object appended to itself.
            if (auto* other = dynamic_cast<CString*>(arg.toObject().get()))
                return Append(*other);
        }
        const QString text = arg.toString();
        const qint32 n = toInt32(text.size());
        if (n == 0)
            return *this;
        const qint32 newLength = checkedAdd(length_, n);
        growTo(newLength);
        writeUnits(length_, unitsOf(text), n);
        length_ = newLength;
        return *this;
    }
    GM_CATCH("CString.Append(arg)", arg)
}

// Appending "ab" to itself copies the two units, grows to at least 4, writes the copy at index 2
// and gives "abab".
CString& CString::Append(const CString& arg)
{
    GM_TRY {
        const qint32 n = arg.length_;
        if (n == 0)
            return *this;
        // Taken before growing: arg may be this object.
        const std::vector<char16_t> units(arg.buf_.begin(), arg.buf_.begin() + n);
        const qint32 newLength = checkedAdd(length_, n);
        growTo(newLength);
        writeUnits(length_, units.data(), n);
        length_ = newLength;
        return *this;
    }
    GM_CATCH("CString.Append(arg)", arg.Value())
}

// Shared by Find and the folded search in Replace. table must have been built from this same
// search text, and the text must already be upper-case when fold is true, because only the units
// of this object are folded. Returns a 1-based position, or 0.
qint32 CString::findFolded(const QString& search, qint32 startPos, bool fold,
                           const SkipTable& table) const
{
    const qint32 n = toInt32(search.size());
    // The 1-based position of the first window's last unit is n + startPos - 1.
    const qint32 first = checkedAdd(checkedAdd(n, startPos), -1) - n;
    const auto unitAt = [this](qint64 k) { return at(k); };
    const qint64 hit = fold ? horspool<true>(unitAt, first, length_, unitsOf(search), n, table)
                            : horspool<false>(unitAt, first, length_, unitsOf(search), n, table);
    return hit < 0 ? 0 : qint32(hit + 1);
}

// Case-sensitive search from the 1-based startPos. Not const because it keeps the skip table,
// which depends only on the search text and so stays valid when this object's text changes.
qint32 CString::Find(const QString& search, qint32 startPos)
{
    GM_TRY {
        const qint32 n = toInt32(search.size());
        // An empty search text reads the unit before the window, which does
        // not exist.
        if (n == 0)
            raiseRuntime(9, kSource);
        if (!skip_ || search != findText_) {
            // Built aside and stored only when complete: if the search text is too long and raises
            // 6, the remembered text and table still belong together.
            SkipTable table;
            buildSkipTable(unitsOf(search), n, table);
            skip_ = table;
            findText_ = search;
        }
        return findFolded(search, startPos, false, *skip_);
    }
    GM_CATCH("CString.Find(search,StartPos)", search, startPos)
}

// Null as IsCaseSensitive counts as false. A startPos past the end returns before the search text
// is looked at, so an empty search text raises nothing there. Folding affects only the comparison;
// units outside the hits keep their case.
CString& CString::Replace(const QString& SearchStr, const QString& ReplaceStr, qint32 startPos,
                          const Variant& IsCaseSensitive)
{
    GM_TRY {
        const bool caseSensitive = !IsCaseSensitive.isNull() && IsCaseSensitive.toBool();
        const QString search = caseSensitive ? SearchStr : asciiUpper(SearchStr);
        const qint32 L0 = length_;
        if (startPos > L0)
            return *this;

        // The first search is Find's, with Find's errors (an empty search
        // text, a start before the first unit, an over-long search text).
        SkipTable table;
        qint32 hit = 0;
        if (caseSensitive) {
            // Goes through Find and so replaces the table remembered there; the copy is what
            // replaceRest uses for the later searches.
            hit = Find(search, startPos);
            table = *skip_;
        } else {
            // The folded search builds its own table and leaves Find's remembered one alone. The
            // inner GM_CATCH names Find, so errors carry the same method name as in the other
            // branch.
            GM_TRY {
                if (search.isEmpty())
                    raiseRuntime(9, kSource);
                buildSkipTable(unitsOf(search), toInt32(search.size()), table);
                hit = findFolded(search, startPos, true, table);
            }
            GM_CATCH("CString.Find(search,StartPos)", search, startPos)
        }
        if (hit != 0)
            replaceRest(hit, search, ReplaceStr, L0, !caseSensitive, table);
        return *this;
    }
    GM_CATCH("CString.Replace(SearchStr,ReplaceStr,StartPos,IsCaseSensitive)", SearchStr,
             ReplaceStr, startPos, IsCaseSensitive)
}

// Replacing one hit at a time and searching the changed text again from
// hit + 1 is quadratic. The same sequence of hits comes from one pass over
// three pieces, the text being always out + pending + in[idx..]:
//   out      finished units: everything before the next search position,
//            never searched again;
//   pending  units inserted by the replacement but still to be searched
//            (the replacement without its first unit, plus what remained of
//            the previous pending text), stored reversed so that both
//            prepending and consuming happen at the back;
//   in[idx..] the untouched rest of the original content.
// A search runs over pending + in[idx..], so an occurrence may straddle the
// seam between them.
void CString::replaceRest(qint32 hit, const QString& search, const QString& replacement,
                          qint32 L0, bool fold, const SkipTable& table)
{
    const qint32 m = toInt32(search.size());
    const char16_t* s = unitsOf(search);
    const qint32 rn = toInt32(replacement.size());
    const char16_t* r = unitsOf(replacement);
    // Stays valid through the loop because buf_ is not touched before commit. Replacing "ab" by
    // "ba" in "abb" shows the pieces: after the first hit out is "b", pending "a" and the rest
    // "b"; the next hit spans pending and rest, and the result is "bba".
    const char16_t* in = buf_.data();
    const qint64 inLength = length_;

    std::vector<char16_t> out;
    // One unit more than the text, for the terminator that commit adds.
    out.reserve(size_t(inLength) + 1);
    std::vector<char16_t> pending;  // reversed: the next unit to read is pending.back()
    qint64 idx = 0;
    qint64 currentLength = inLength;

    const auto restSize = [&] { return qint64(pending.size()) + (inLength - idx); };
    // Passes k units from the front of the rest to out, from pending first and then from in. k
    // must not exceed restSize().
    const auto moveFront = [&](qint64 k) {
        while (k > 0 && !pending.empty()) {
            out.push_back(pending.back());
            pending.pop_back();
            --k;
        }
        out.insert(out.end(), in + idx, in + idx + k);
        idx += k;
    };
    // Removes a matched occurrence, which may begin in pending and end in the original content.
    const auto dropFront = [&](qint64 k) {
        const qint64 fromPending = std::min<qint64>(k, qint64(pending.size()));
        pending.resize(pending.size() - size_t(fromPending));
        idx += k - fromPending;
    };
    // The new content: out + pending + rest, capacity exactly its length.
    const auto commit = [&] {
        // May run only once per call: it uses up pending, and moving out into buf_ frees the
        // memory that in points to.
        while (!pending.empty()) {
            out.push_back(pending.back());
            pending.pop_back();
        }
        out.insert(out.end(), in + idx, in + inLength);
        const qint32 newLength = qint32(out.size());
        out.push_back(0);
        buf_ = std::move(out);
        capacity_ = newLength;
        length_ = newLength;
    };
    // Returns the hit as a distance from the front of the rest, which is exactly the number of
    // units moveFront must pass on. With nothing pending the rest is one contiguous block and the
    // pointer scan can be used.
    const auto searchRest = [&]() -> qint64 {
        if (pending.empty())
            return scanFirstUnit(in + idx, inLength - idx, s, m, fold);
        const qint64 p = qint64(pending.size());
        const auto unitAt = [&](qint64 k) {
            // pending is stored backwards, so unit k lies at p - 1 - k; from p onwards the units
            // come from the original content.
            return k < p ? pending[size_t(p - 1 - k)] : in[idx + k - p];
        };
        return fold ? horspool<true>(unitAt, 0, restSize(), s, m, table)
                    : horspool<false>(unitAt, 0, restSize(), s, m, table);
    };

    // Valid as it stands because pending is empty and idx is 0, so the rest still begins at the
    // start of the text.
    qint64 skip = hit - 1;  // units before the hit, counted from the start of the rest
    bool changed = false;
    for (;;) {
        // Tested before the hit is changed. If the very first replacement would be too long, the
        // object keeps its old buffer and text.
        if (currentLength - m + rn > std::numeric_limits<qint32>::max()) {
            // The replacements made so far stay.
            if (changed)
                commit();
            raiseRuntime(6, kSource);
        }
        moveFront(skip);
        dropFront(m);
        currentLength += rn - m;
        changed = true;
        // The next search starts one unit after the hit: the replacement's
        // first unit, or with an empty replacement the unit that moved into
        // the hit position, is finished.
        if (rn > 0) {
            out.push_back(r[0]);
            // Pushed from last to first, so that the replacement's second unit is the next one
            // read from the back.
            for (qint32 j = rn - 1; j >= 1; --j)
                pending.push_back(r[j]);
        } else if (restSize() > 0) {
            moveFront(1);
        } else {
            break;
        }
        // out.size() + 1 is the next 1-based search position. It is compared with the length
        // before the first replacement, not with the current length.
        if (qint64(out.size()) + 1 > L0)
            break;
        skip = searchRest();
        if (skip < 0)
            break;
    }
    commit();
}

// Writes one byte for each unit plus one for the unit at length_, the same count that ReadFromFile
// takes back. The prefix holds the length without that extra unit: three units with a prefix make
// a record of 4 + 3 + 1 = 8 bytes.
void CString::WriteToFile(QIODevice& FileNum, bool PrefixLength) const
{
    GM_TRY {
        if (!FileNum.isOpen())
            throw Failure(52, kSource, QStringLiteral("Bad file name or number"));
        if (!FileNum.isWritable())
            throw Failure(54, kSource, QStringLiteral("Bad file mode"));
        QByteArray record;
        record.reserve(qsizetype(length_) + 5);
        if (PrefixLength) {
            // Written byte by byte, lowest first, so the format does not depend on the machine:
            // 300 becomes 2C 01 00 00.
            const quint32 n = quint32(length_);
            for (int shift = 0; shift < 32; shift += 8)
                record.append(char((n >> shift) & 0xFF));
        }
        for (qint64 i = 0; i <= length_; ++i)
            record.append(char(ansiCode(QChar(at(i)))));
        if (FileNum.write(record) != record.size())
            throw Failure(57, kSource, QStringLiteral("Device I/O error"));
    }
    GM_CATCH("CString.WriteToFile(FileNum,PrefixLength)", deviceName(FileNum), PrefixLength)
}

namespace {

// Exactly `count` bytes, or 62 at the end of the data.
QByteArray readExactly(QIODevice& device, qint64 count)
{
    // Reading in pieces of at most 1 MiB lets memory grow with the data that arrives, not with the
    // count asked for, which may come from a length prefix.
    constexpr qint64 kChunk = 1 << 20;
    QByteArray data;
    while (data.size() < count) {
        const QByteArray chunk = device.read(std::min(kChunk, count - data.size()));
        if (chunk.isEmpty())
            raiseRuntime(62, kSource);
        data.append(chunk);
    }
    return data;
}

}  // namespace

// Without a prefix the current length says how much to read, so the caller must set it beforehand.
// The text is replaced only once the whole record is in memory.
void CString::ReadFromFile(QIODevice& FileNum, bool PrefixLength)
{
    GM_TRY {
        if (!FileNum.isOpen())
            throw Failure(52, kSource, QStringLiteral("Bad file name or number"));
        if (!FileNum.isReadable())
            throw Failure(54, kSource, QStringLiteral("Bad file mode"));
        qint32 n = length_;
        if (PrefixLength) {
            // The loop takes the highest byte first, so 2C 01 00 00 gives 300. A set top bit makes
            // n negative and is refused as an invalid length.
            const QByteArray field = readExactly(FileNum, 4);
            quint32 raw = 0;
            for (int b = 3; b >= 0; --b)
                raw = (raw << 8) | quint8(field[b]);
            n = qint32(raw);
            if (n < 0)
                invalidLength();
        }
        if (n == std::numeric_limits<qint32>::max())
            raiseRuntime(6, kSource);
        // Read completely before anything changes: a short record leaves the
        // object as it was.
        const QByteArray bytes = readExactly(FileNum, qint64(n) + 1);
        growTo(n);
        for (qint32 i = 0; i <= n; ++i)
            buf_[size_t(i)] = ansiChar(quint8(bytes[i])).unicode();
        length_ = n;
    }
    GM_CATCH("CString.ReadFromFile(FileNum,PrefixLength)", deviceName(FileNum), PrefixLength)
}

// Ends the text at the first zero unit. The scan covers the whole capacity, not just the current
// text, so the length can rise as well as fall: after "abc" is set on a new object and cleared,
// this returns 3. Without a zero the length becomes the capacity.
qint32 CString::TrimToNull()
{
    GM_TRY {
        const auto begin = buf_.begin();
        length_ = qint32(std::find(begin, begin + capacity_, char16_t(0)) - begin);
        return length_;
    }
    GM_CATCH("CString.TrimToNull")
}

// Counts without regard to case by upper-casing this object's own text, which stays changed
// afterwards. An empty text gives 0 before Find is called, so an empty search text raises 9 only
// when there is text to search.
qint32 CString::GetFindCount(const QString& searchstring, qint32 MaxCount)
{
    GM_TRY {
        const qint32 L0 = length_;
        UCase();
        const QString search = asciiUpper(searchstring);
        qint32 pos = 1;
        qint32 count = 0;
        while (pos <= L0) {
            // Each pass searches for the same text, so Find builds its table at most once here.
            const qint32 hit = Find(search, pos);
            if (hit == 0)
                break;
            // Moves on by one unit, not by the search length, so overlapping hits count: "AA"
            // occurs twice in "AAA".
            pos = hit + 1;
            ++count;
            // -1 means no limit. Otherwise counting ends once the count exceeds MaxCount, so a
            // limit of 2 can return 3.
            if (MaxCount != -1 && count > MaxCount)
                break;
        }
        return count;
    }
    GM_CATCH("CString.GetFindCount(searchstring,MaxCount)", searchstring, MaxCount)
}
