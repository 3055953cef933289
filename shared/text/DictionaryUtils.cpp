/*
 * Copies and merges dictionaries through one helper that walks a source in order and adds the
 * entries whose keys the target lacks. A copy is that merge into an empty dictionary; a
 * combination runs it again on the copy, so entries added first win. Tracing stands apart: it
 * drops its own errors, where the copies report theirs.
 */
#include "shared/text/DictionaryUtils.h"

#include <QFile>

#include "errors/ExceptionHandler.h"
#include "platform/paths/Paths.h"
#include "platform/runtime/Failure.h"
#include "platform/runtime/MaskPasswords.h"
#include "shared/text/ICloneable.h"

namespace DictionaryUtils {

Variant CopyItem(const Variant& item)
{
    if (!item.isObject())
        return item;
    const std::shared_ptr<IObject> object = item.toObject();
    // A null object fails this cast too, so it is returned as it came, like an object that cannot
    // be cloned.
    if (const auto* cloneable = dynamic_cast<const ICloneable*>(object.get()))
        return Variant(cloneable->Clone());
    return item;
}

namespace {

void addMissing(Dictionary& target, const Dictionary& source)
{
    const VariantArray keys = source.keys();
    const VariantArray items = source.items();
    for (size_t i = 0; i < keys.size(); ++i) {
        if (!target.exists(keys[i]))
            target.add(keys[i], CopyItem(items[i]));
    }
}

}  // namespace

std::shared_ptr<Dictionary> CopyDictionary(const std::shared_ptr<Dictionary>& d)
{
    GM_TRY {
        if (!d)
            raiseRuntime(91);
        auto copy = std::make_shared<Dictionary>();
        addMissing(*copy, *d);
        return copy;
    }
    GM_CATCH("DictionaryUtils.CopyDictionary(d)", d)
}

// With {a:1, b:2} and {b:3, c:4} the result is {a:1, b:2, c:4}. A null Dict1 already raises inside
// CopyDictionary, before Dict2 is checked.
std::shared_ptr<Dictionary> CombineDictionaries(const std::shared_ptr<Dictionary>& Dict1,
                                                const std::shared_ptr<Dictionary>& Dict2)
{
    GM_TRY {
        std::shared_ptr<Dictionary> result = CopyDictionary(Dict1);
        if (!Dict2)
            raiseRuntime(91);
        addMissing(*result, *Dict2);
        return result;
    }
    GM_CATCH("DictionaryUtils.CombineDictionaries(Dict1,Dict2)", Dict1, Dict2)
}

void Trace(const QString& line, const QString& category) noexcept
{
    if (category == QLatin1String("Default"))
        return;
    // The function is noexcept, so an exception leaving it would end the program; the catch-all
    // below prevents that.
    try {
        QFile file(paths::dataRoot() + QStringLiteral("/TraceFile.txt"));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
            return;
        paths::restrictToOwner(file.fileName());
        file.write((maskPasswords(line) + QStringLiteral("\r\n")).toUtf8());
        file.close();
    } catch (...) {
    }
}

QString GetModuleSpecificInfo()
{
    return QString();
}

}  // namespace DictionaryUtils
