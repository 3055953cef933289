// Lets a copy of the error module read and write its options
// ("LogOnlyErrors", "EnableWebErrorReporting") in the option store. Each call
// opens its own Settings, so the adapter works before the rules database
// exists (the call then raises and the error module ignores it). Installed
// by KestrovaShared::initialise(); the editor installs one in its own copy.
#pragma once

#include "errors/IOptionSource.h"
#include "platform/runtime/Export.h"

class GM_EXPORT SettingsOptionSource : public errors::IOptionSource {
public:
    Variant getOption(const QString& name) override;
    void putOption(const QString& name, const Variant& value, errors::OptionType type) override;
};
