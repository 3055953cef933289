// The shared library's mutable page-sized string: UTF-16 units in a growable
// buffer, edited in place, searched with a cached skip table. The extraction
// engine and Transformations load page text into one; positions are 1-based
// unit positions (0 = not found). Editing members return the object itself.
// A reference object (not copyable; Copy() makes an independent one); one thread.
#pragma once

#include <QString>
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "platform/runtime/Export.h"
#include "platform/runtime/IObject.h"
#include "platform/runtime/Variant.h"

class QIODevice;

class GM_EXPORT CString : public IObject {
public:
    using SkipTable = std::array<qint16, 256>;

    CString();
    ~CString() override;
    CString(const CString&) = delete;
    CString& operator=(const CString&) = delete;

    QString typeName() const override;

    // Sets the capacity; the buffer then holds newSize + 1 units. clearIt
    // with an empty text zero-fills it. A size below Length also cuts Length.
    void SetBufferSize(qint32 newSize, bool clearIt = false);
    qint32 capacity() const { return capacity_; }

    QString Value() const;
    void setValue(const QString& NewValue);

    // Writes a zero unit right after the content; valid until the buffer is
    // next resized.
    const char16_t* StrPtr();

    qint32 Length() const;
    // Growing pads with blanks; shortening only lowers Length.
    void setLength(qint32 NewValue);
    void Clear();
    // Goes through StrPtr, so it writes the terminator after the content.
    std::shared_ptr<CString> Copy();

    // Library-internal: makes the content the NumChars units at sourceAddr.
    void CopyData(const char16_t* sourceAddr, qint32 NumChars);

    // Reads give a new object; assigns overwrite in place and keep Length.
    std::shared_ptr<CString> Left(qint32 NumChars) const;
    void setLeft(qint32 NumChars, const Variant& NewValue);
    void setLeft(qint32 NumChars, const CString& NewValue);
    std::shared_ptr<CString> Right(qint32 NumChars) const;
    void setRight(qint32 NumChars, const Variant& NewValue);
    void setRight(qint32 NumChars, const CString& NewValue);
    // NumChars missing: up to the end.
    std::shared_ptr<CString> Mid(qint32 startPos, std::optional<qint32> NumChars = std::nullopt) const;
    void setMid(qint32 startPos, std::optional<qint32> NumChars, const Variant& NewValue);
    void setMid(qint32 startPos, std::optional<qint32> NumChars, const CString& NewValue);

    // The first unit (0-65535); -1 when empty.
    qint32 Asc() const;
    // 0 outside 1..Length; an assign outside 1..Length changes nothing.
    char16_t Char(qint32 index) const;
    void setChar(qint32 index, char16_t NewValue);

    // Plain forward scan, exact units. `search` is a text or a CString.
    qint32 Instr(const Variant& search, qint32 startPos = 1) const;
    qint32 Instr(const CString& search, qint32 startPos = 1) const;

    // Fold ASCII letters only; every other unit keeps its case.
    CString& UCase();
    CString& LCase();
    CString& ReverseStr();
    // `arg` is a text or a CString; an object may be appended to itself.
    CString& Append(const Variant& arg);
    CString& Append(const CString& arg);

    // Replaces in place. After a hit at p the scan resumes at p + 1 in the
    // changed text; only searches starting at or before the original Length
    // run. Case-insensitive matching folds ASCII letters; IsCaseSensitive
    // Null counts as false.
    CString& Replace(const QString& SearchStr, const QString& ReplaceStr, qint32 startPos = 1,
                     const Variant& IsCaseSensitive = Variant(false));
    // Horspool search; the skip table of the last search text is cached.
    qint32 Find(const QString& search, qint32 startPos = 1);
    // The cached skip table (entry = unit & 0xFF); nullptr before the first build.
    const SkipTable* skipTable() const { return skip_ ? &*skip_ : nullptr; }

    // The record: [Length as little-endian int32] then Length + 1 bytes, one
    // Windows-1252 byte per unit ('?' where the code page has none).
    void WriteToFile(QIODevice& FileNum, bool PrefixLength = false) const;
    void ReadFromFile(QIODevice& FileNum, bool PrefixLength = false);

    // Length becomes the number of units before the first zero unit.
    qint32 TrimToNull();
    // Overlapping occurrences, ASCII case ignored; upper-cases this object.
    // MaxCount other than -1 stops once the count exceeds it.
    qint32 GetFindCount(const QString& searchstring, qint32 MaxCount = -1);

private:
    char16_t& at(qint64 index);
    char16_t at(qint64 index) const;
    void growTo(qint32 newCapacity);
    void writeUnits(qint32 index, const char16_t* units, qint32 count);
    std::shared_ptr<CString> substring(qint32 index, qint32 count) const;
    qint32 midCount(qint32 startPos, std::optional<qint32> NumChars) const;
    qint32 findFolded(const QString& search, qint32 startPos, bool fold, const SkipTable& table) const;
    void replaceRest(qint32 hit, const QString& search, const QString& replacement, qint32 L0,
                     bool fold, const SkipTable& table);

    // Units 0..capacity_ are the logical buffer; the physical vector may be
    // longer so that repeated growth stays amortised. Units past length_
    // keep whatever was last written there.
    std::vector<char16_t> buf_;
    qint32 capacity_ = 0;
    qint32 length_ = 0;
    QString findText_;               // search text the skip table was built for
    std::optional<SkipTable> skip_;  // absent until the first build
};
