/*
 * Works on two registry keys of the current user through C_Registry and keeps the script-debugger
 * value it found in Settings. DisableScriptDebugging reads that value, may overwrite it and stores
 * what it read; RevertScriptDebugging later fetches the stored text and writes it back, so the
 * remembered option is the only link between the two. Both go through the general accessors for
 * the Main key, while the address list queries its own key directly.
 */
#include "shared/env/CIEOptions.h"

#include <memory>

#include "errors/ExceptionHandler.h"
#include "platform/prompt/Prompter.h"
#include "shared/rulesdb/C_Registry.h"
#include "shared/rulesdb/Settings.h"

namespace {

const QString kDebuggerValue = QStringLiteral("Disable Script Debugger");
const QString kRememberedOption = QStringLiteral("ScriptDebuggerValOnStartup");
constexpr int kTypedUrlCount = 25;

// A store that fails is swallowed, so the caller goes on and a registry change already made
// stands.
void remember(Settings& settings, const QString& value)
{
    try {
        settings.PutOption(kRememberedOption, Variant(value), Settings::DataType::Str);
    } catch (...) {
    }
}

}  // namespace

QString CIEOptions::mainKey() { return QStringLiteral("Software\\Microsoft\\Internet Explorer\\Main"); }

QString CIEOptions::typedUrlsKey() { return QStringLiteral("Software\\Microsoft\\Internet Explorer\\TypedURLs"); }

void CIEOptions::DisableScriptDebugging(bool PromptUser)
{
    GM_TRY
    {
        Settings settings;
        QString found;
        bool read = false;
        try {
            found = GetIEOption(kDebuggerValue).toString();
            read = true;
        } catch (...) {
        }
        const bool isYes = read && found.startsWith(QStringLiteral("yes"));
        const bool isNo = read && found.startsWith(QStringLiteral("no"));
        if (!isYes && !isNo) {
            // A failed read and an unknown text both end here. Storing an empty text replaces a
            // value remembered by an earlier call, so RevertScriptDebugging, which accepts "yes"
            // or "no", has nothing old to write back.
            remember(settings, QString());
            return;
        }
        if (isNo) {
            // "no" means that debugging is not disabled. Without a prompt this stays true and the
            // value is changed silently.
            bool disable = true;
            if (PromptUser) {
                prompt::Prompter& prompter =
                    prompt::Prompter::required(QStringLiteral("CIEOptions.DisableScriptDebugging"));
                const prompt::Answer answer = prompter.messageBox(
                    QStringLiteral("Script debugging is currently enabled for Internet Explorer.  This "
                                   "setting overrides the \r\nbrowser's standard error handling operation "
                                   "and may cause unhandled script errors to \r\nbe raised.  It is "
                                   "recommended that you disable script debugging while Glenmarrow is "
                                   "running.\r\n\r\nWould you like to disable script debugging now?"),
                    prompt::Buttons::YesNo, prompt::Icon::None, QStringLiteral("Disable Script Debugging?"));
                // Any answer but Yes leaves the registry alone, yet the value found is still
                // remembered below.
                disable = answer == prompt::Answer::Yes;
            }
            if (disable) {
                // The failure stays inside, so the value found is still remembered. That text was
                // read before the write, so it is the old "no" and not the new "yes".
                try {
                    SetIEOption(kDebuggerValue, Variant(QStringLiteral("yes")), C_Registry::REG_SZ);
                } catch (...) {
                }
            }
        }
        remember(settings, found);
    }
    GM_CATCH("CIEOptions.DisableScriptDebugging(PromptUser)", PromptUser)
}

QList<Variant> CIEOptions::GetRecentUrls()
{
    QList<Variant> urls;
    // Lives outside the loop because a throwing QueryValue skips the assignment: if url3 fails,
    // item 3 carries the result for url2. If url1 fails, the item is a default Variant.
    Variant last;
    C_Registry reg;
    for (int n = 1; n <= kTypedUrlCount; ++n) {
        try {
            last = reg.QueryValue(C_Registry::HKEY_CURRENT_USER, typedUrlsKey(),
                                  QStringLiteral("url") + QString::number(n));
        } catch (...) {
        }
        urls.append(last);
    }
    return urls;
}

void CIEOptions::RevertScriptDebugging()
{
    // Covers opening the settings, reading the option and writing the registry; a failure in one
    // of them ends the call quietly.
    try {
        Settings settings;
        const QString value = settings.GetOption(kRememberedOption).toString();
        if (value == u"yes" || value == u"no")
            SetIEOption(kDebuggerValue, Variant(value), C_Registry::REG_SZ);
    } catch (...) {
    }
}

void CIEOptions::SetIEOption(const QString& OptionName, const Variant& OptionValue, qint32 DataType)
{
    GM_TRY { C_Registry().SetKeyValue(C_Registry::HKEY_CURRENT_USER, mainKey(), OptionName, OptionValue, DataType); }
    GM_CATCH("CIEOptions.SetIEOption(OptionName,OptionValue,DataType)", OptionName, OptionValue, DataType)
}

Variant CIEOptions::GetIEOption(const QString& OptionName)
{
    GM_TRY { return C_Registry().QueryValue(C_Registry::HKEY_CURRENT_USER, mainKey(), OptionName); }
    GM_CATCH("CIEOptions.GetIEOption(OptionName)", OptionName)
}
