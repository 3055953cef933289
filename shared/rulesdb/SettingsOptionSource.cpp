/*
 * Passes option reads and writes to a temporary Settings object, whose failures reach the caller
 * unreported.
 */
#include "shared/rulesdb/SettingsOptionSource.h"

#include "shared/rulesdb/Settings.h"

Variant SettingsOptionSource::getOption(const QString& name)
{
    return Settings(Settings::Unreported{}).readOption(name);
}

void SettingsOptionSource::putOption(const QString& name, const Variant& value, errors::OptionType type)
{
    // Str is the starting value, so types other than Dword and Bool are stored as text.
    Settings::DataType dataType = Settings::DataType::Str;
    if (type == errors::OptionType::Dword)
        dataType = Settings::DataType::Dword;
    else if (type == errors::OptionType::Bool)
        dataType = Settings::DataType::Bool;
    Settings(Settings::Unreported{}).writeOption(name, value, dataType);
}
