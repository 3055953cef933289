#include "shared/KestrovaShared.h"

#include "errors/ExceptionHandler.h"
#include "platform/data/Connection.h"
#include "platform/data/WorkbookSession.h"
#include "platform/data/WorkbookStore.h"
#include "platform/http/TransportError.h"
#include "platform/runtime/KnownSecrets.h"
#include "platform/paths/Paths.h"
#include "shared/env/ErrLogger.h"
#include "shared/text/DictionaryUtils.h"
#include "shared/design/UI_DataPage.h"
#include "shared/download/FileSaver.h"
#include "shared/http/HttpWebRequest.h"
#include "shared/jobs/Doc.h"
#include "shared/jobs/DocSource.h"
#include "shared/rulesdb/RulesProcedures.h"
#include "shared/rulesdb/SettingsOptionSource.h"
#include "shared/rulesdb/Settings.h"
#include "shared/uri/UriServices.h"
#include "shared/webpage/WebPage.h"

namespace KestrovaShared {

namespace {
bool g_initialised = false;
}

void initialise()
{
    if (g_initialised)
        return;
    g_initialised = true;
    // What an earlier start left readable by others is narrowed first.
    paths::narrowOwnFiles();
    errors::setIdentity(errors::DeliverableIdentity{
        QStringLiteral("Kestrova_Shared"), GM_VERSION_MAJOR, GM_VERSION_MINOR, GM_VERSION_PATCH,
        &DictionaryUtils::GetModuleSpecificInfo, /*wordWrap=*/false});
    // The error module's options live in the option store of the rules database.
    errors::setOptionSource(std::make_shared<SettingsOptionSource>());
    // Reports go to the configured site when "EnableWebErrorReporting" is set.
    errors::setWebReporter(&ErrLogger::ReportToWeb);
    RulesProcedures::registerAll();
    // The masker leaves the words of our own failures' sentences whole.
    for (const QString& sentence : http::ownSentences() + HttpWebRequest::ownSentences())
        KnownSecrets::global().addOwnText(sentence);
    // The text filters reach the URI model (GetUrl) through these services.
    registerUriServices();
    // Link lists write their files through the file saver.
    IUriListFileSaver::setFactory([] { return std::make_shared<FileSaver>(); });
    // Link lists queue their links as documents of a task's run.
    IUriListDocSource::setFactory([] { return std::make_shared<DocSource>(); });
    // The design time's test run reads its page as a run document.
    UI_DataPage::setSubstituteDocFactory([] { return std::make_shared<Doc>(); });
    // Workbook connection strings open the workbook layer's store.
    db::Connection::registerBackend(db::StoreKind::ExcelWorkbook, &db::WorkbookStore::open);
    // What a workbook write could not keep of a user's sheet goes to the trace.
    db::WorkbookSession::setNoteSink(
        [](const QString& line) { DictionaryUtils::Trace(line, QStringLiteral("Extract")); });
    // Web pages read their options (the folder of temporary page files) from
    // the rules database.
    WebPage::setOptionReader([](const QString& name) {
        Settings settings;
        QString key = name;
        return settings.GetOption(key);
    });
}

bool isInitialised() { return g_initialised; }

}  // namespace KestrovaShared
