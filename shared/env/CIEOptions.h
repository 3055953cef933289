// The browser options of the current user kept in the registry (the INI
// registry's HKEY_CURRENT_USER): the script-debugger switch that the first
// run turns off (remembering what it found in the option
// ScriptDebuggerValOnStartup), and the typed addresses that fill the
// editor's address list. Holds no state.
#pragma once

#include <QList>
#include <QString>

#include "platform/runtime/Export.h"
#include "platform/runtime/Variant.h"

class GM_EXPORT CIEOptions {
public:
    // Switches the script debugger off when it is on, asking first when
    // PromptUser (the question needs an installed prompter: 91 otherwise).
    void DisableScriptDebugging(bool PromptUser = false);
    // Exactly 25 items, "url1" … "url25": the text, or Empty where the value
    // is missing; a read that fails repeats the previous item. Never raises.
    QList<Variant> GetRecentUrls();

    // Writes the remembered value back when it is "yes" or "no".
    void RevertScriptDebugging();
    // One value under the "Main" key; DataType 1 is text, 4 a 32-bit number.
    void SetIEOption(const QString& OptionName, const Variant& OptionValue, qint32 DataType);
    Variant GetIEOption(const QString& OptionName);

    static QString mainKey();       // "Software\Microsoft\Internet Explorer\Main"
    static QString typedUrlsKey();  // "Software\Microsoft\Internet Explorer\TypedURLs"
};
