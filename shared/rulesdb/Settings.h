// The option store: named, typed options kept as rows of the rules table
// `settings` (name, val as text, datatype "string"/"dword"/"bool"). Each
// object opens one connection to the rules database when it is created and
// holds it until it is destroyed; nothing is cached, so every read sees the
// latest write of any object. One thread.
#pragma once

#include <vector>

#include <QString>
#include <memory>

#include "platform/runtime/Export.h"
#include "platform/runtime/Variant.h"

namespace db {
class Connection;
}

struct OptionWrite;

class GM_EXPORT Settings {
public:
    enum class DataType : qint32 { Str = 0, Dword = 1, Bool = 2 };

    // Opens the rules database named by the module's connection string;
    // raises (reported) when it cannot.
    Settings();
    ~Settings();
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    // The option as its datatype says: text ("string", and any other
    // datatype), 32-bit integer ("dword"), Boolean ("bool"); Empty when the
    // option is missing or its value is Null or "". A "dword" or "bool" value
    // that does not convert raises.
    Variant GetOption(const QString& Name);
    // Writes or replaces the option in one statement: a failure leaves the
    // old row intact. Booleans are stored "True"/"False".
    void PutOption(const QString& Name, const Variant& Value, DataType ValueType);
    // Writes every option as PutOption does, in one savepoint of this
    // object's connection: all rows or none.
    void PutOptions(const std::vector<OptionWrite>& writes);

private:
    friend class SettingsOptionSource;
    // The same operations without reports to the error module, for the error
    // module's own option reads: a report from inside a report would replace
    // the failure the module is presenting.
    struct Unreported {};
    explicit Settings(Unreported);
    Variant readOption(const QString& name);
    void writeOption(const QString& name, const Variant& value, DataType type);

    std::unique_ptr<db::Connection> conn_;  // open for the object's lifetime
};

// One row of Settings::PutOptions.
struct OptionWrite {
    QString name;
    Variant value;
    Settings::DataType type = Settings::DataType::Str;
};
