// Copying and merging of the library's keyed dictionaries (cloneable items
// are cloned, other objects shared) and the trace file that set-up and mail
// steps append to. Procedures only, for the library's own subsystems.
#pragma once

#include <QString>
#include <memory>

#include "platform/runtime/Dictionary.h"
#include "platform/runtime/Export.h"

namespace DictionaryUtils {

// An item as the copies below hold it: a clone of a cloneable object, else
// the item itself.
GM_EXPORT Variant CopyItem(const Variant& item);
// A new dictionary with exact key comparison (d's compare mode is not
// carried over) holding d's entries in order. Raises 91 for a null d.
GM_EXPORT std::shared_ptr<Dictionary> CopyDictionary(const std::shared_ptr<Dictionary>& d);
// A copy of Dict1 followed by the entries of Dict2 whose keys it lacks
// (exact comparison): Dict1 wins. Neither argument changes.
GM_EXPORT std::shared_ptr<Dictionary> CombineDictionaries(const std::shared_ptr<Dictionary>& Dict1,
                                                          const std::shared_ptr<Dictionary>& Dict2);
// Appends line + CR LF, UTF-8, passwords masked, to TraceFile.txt in the
// data root, unless category is exactly "Default". Never fails: a file that
// cannot be written is passed over.
GM_EXPORT void Trace(const QString& line, const QString& category) noexcept;
// The library's text for the "Additional Info" line of error reports: none.
GM_EXPORT QString GetModuleSpecificInfo();

}  // namespace DictionaryUtils
