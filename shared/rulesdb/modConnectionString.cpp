/*
 * Loads, caches and stores the rules connection string, and edits connection strings entry by
 * entry. GetCnStr() answers from g_cnStr or else from readStoredCnStr(), which reads the registry
 * and deciphers; SetCnStr() stores first and caches after. The parameter helpers parse a string,
 * pick an entry by part of its name and return or replace its value. ReformatMySQLCnStr() chains
 * them, on the whole string and on the attribute list nested in its Extended Properties.
 */
#include "shared/rulesdb/modConnectionString.h"

#include <optional>

#include "errors/ExceptionHandler.h"
#include "platform/data/ConnectionString.h"
#include "platform/runtime/StringFunctions.h"
#include "shared/rulesdb/CCrypto.h"
#include "shared/rulesdb/C_Registry.h"

namespace modConnectionString {

namespace {

QString g_cnStr;  // the module's clear copy; "" = nothing loaded yet

// The first entry whose name contains param (case counts).
std::optional<db::ConnectionString::Entry> findEntry(const db::ConnectionString& cs, const QString& param)
{
    // Entry order decides: in "Options=1;Option=2" a search for "Option" finds "Options", because
    // that name contains it and comes first.
    for (const db::ConnectionString::Entry& e : cs.entries()) {
        if (e.name.contains(param, Qt::CaseSensitive))
            return e;
    }
    return std::nullopt;
}

// A null quote marks an unquoted value. With the delimiter "x", an unquoted 12x34 gives 12, while
// the same text in quotes stays 12x34; a delimiter that does not occur cuts nothing.
QString valueOf(const db::ConnectionString::Entry& e, const QString& endDelimiter)
{
    QString v = e.value;
    if (e.quote.isNull()) {
        const qsizetype end = v.indexOf(endDelimiter);
        if (end >= 0)
            v.truncate(end);
    }
    return rt::Trim(v);
}

QString removeDatabaseKeys(const QString& text)
{
    return rt::Replace(text, QStringLiteral("Database="), QString(), 1, -1, rt::CompareMethod::Text);
}

// Used for Extended Properties, whose value is itself a list with semicolons inside.
const QString kEpDelimiter = QStringLiteral("\";");
const QString kSemicolon = QStringLiteral(";");

}  // namespace

QString productKey() { return QStringLiteral("SOFTWARE\\Quillmoor\\Tallowind"); }
QString cnStrValueName() { return QStringLiteral("CnStr"); }

QString readStoredCnStr() noexcept
{
    // Declared outside the try, so that when deciphering throws the text is still returned as
    // stored; a failure before the read gives "".
    QString raw;
    try {
        // Read through an open key rather than QueryValue: a missing key is an
        // ordinary answer here ("" and read again next time), and this read
        // also serves the error module's option lookups, which must not
        // report into the module.
        C_Registry reg;
        CCrypto crypto;
        const qint32 key = C_Registry::OpenKey(C_Registry::HKEY_LOCAL_MACHINE, productKey());
        if (key == 0)
            return QString();
        Variant stored;
        // The result code is not needed: for a missing value stored stays Empty, and raw becomes
        // "".
        reg.QueryValueEx(key, cnStrValueName(), stored);
        C_Registry::CloseKey(key);
        raw = stored.isEmpty() ? QString() : stored.toString();
        QString clear = raw.contains(QStringLiteral("rovider"), Qt::CaseInsensitive) ? raw : crypto.DecryptText(raw);
        if (clear.isEmpty())
            clear = raw;
        return clear;
    } catch (...) {
        return raw;
    }
}

void writeStoredCnStr(const QString& CnStr)
{
    CCrypto crypto;
    const QString cipher = crypto.EncryptText(CnStr);
    C_Registry().SetKeyValue(C_Registry::HKEY_LOCAL_MACHINE, productKey(), cnStrValueName(), Variant(cipher),
                             C_Registry::REG_SZ);
}

QString GetCnStr()
{
    if (!g_cnStr.isEmpty())
        return g_cnStr;
    // An empty result is assigned as well, but the test above takes "" as not loaded, so the next
    // call reads the registry again.
    const QString clear = readStoredCnStr();
    g_cnStr = clear;
    return clear;
}

void SetCnStr(const QString& CnStr)
{
    GM_TRY
    {
        if (CnStr.isEmpty())
            return;
        writeStoredCnStr(CnStr);
        g_cnStr = CnStr;
    }
    GM_CATCH("modConnectionString.SetCnStr(CnStr)", CnStr)
}

void resetCacheForTests() { g_cnStr.clear(); }

QString GetParameter(const QString& sParam, const QString& sConnectString, const QString& sEndDelimiter)
{
    GM_TRY
    {
        if (sParam.isEmpty() || sConnectString.isEmpty() || sEndDelimiter.isEmpty())
            return QString();
        const db::ConnectionString cs = db::ConnectionString::parse(sConnectString);
        const std::optional<db::ConnectionString::Entry> e = findEntry(cs, sParam);
        return e ? valueOf(*e, sEndDelimiter) : QString();
    }
    GM_CATCH("modConnectionString.GetParameter(sParam,sConnectString,sEndDelimiter)", sParam, sConnectString,
             sEndDelimiter)
}

// The replacement uses the found entry's full name, since sParam may be only a part of it: asking
// for "Option" can rewrite "Options". The string is rendered anew only when a value is replaced;
// otherwise the caller gets its own text back unchanged.
QString SetParameter(const QString& sParam, const QString& Value, const QString& sConnectString,
                     const QString& sEndDelimiter)
{
    GM_TRY
    {
        if (sParam.isEmpty() || sConnectString.isEmpty() || sEndDelimiter.isEmpty())
            return sConnectString;
        db::ConnectionString cs = db::ConnectionString::parse(sConnectString);
        const std::optional<db::ConnectionString::Entry> e = findEntry(cs, sParam);
        if (!e || valueOf(*e, sEndDelimiter).isEmpty())
            return sConnectString;
        cs.set(e->name, Value);
        return cs.render();
    }
    GM_CATCH("modConnectionString.SetParameter(sParam,Value,sConnectString,sEndDelimiter)", sParam, Value,
             sConnectString, sEndDelimiter)
}

// The nested list is written back into CnStr after each step and read again before the Option
// step, which therefore sees the Database change. With RemoveDatabase false, the catalog "shop"
// and a quoted list "Driver=x", the list becomes "Driver=x;Database=shop;" and then
// "Driver=x;Database=shop;;Option=18475;". The provider test counts letter case, so "msdasql" is
// left alone.
QString ReformatMySQLCnStr(QString& CnStr, bool RemoveDatabase)
{
    GM_TRY
    {
        if (!GetParameter(QStringLiteral("Provider"), CnStr, kSemicolon).contains(QStringLiteral("MSDASQL")))
            return CnStr;

        const QString catalog = GetParameter(QStringLiteral("Initial Catalog"), CnStr, kSemicolon);
        if (!catalog.isEmpty())
            CnStr = SetParameter(QStringLiteral("Initial Catalog"), QString(), CnStr, kSemicolon);

        const QString epName = QStringLiteral("Extended Properties");
        QString ep = GetParameter(epName, CnStr, kEpDelimiter);
        const QString database = GetParameter(QStringLiteral("Database"), ep, kSemicolon);
        if (!catalog.isEmpty() && database.isEmpty()) {
            if (ep.contains(QStringLiteral("Database"), Qt::CaseInsensitive)) {
                if (RemoveDatabase)
                    ep = removeDatabaseKeys(ep);
                else
                    ep = SetParameter(QStringLiteral("Database"), catalog, ep, kSemicolon);
            } else if (!RemoveDatabase) {
                // The leading semicolon separates the new key from a list that does not end in
                // one.
                ep += QStringLiteral(";Database=") + catalog + kSemicolon;
            }
            CnStr = SetParameter(epName, ep, CnStr, kEpDelimiter);
        } else if (RemoveDatabase) {
            // The value is blanked first because removeDatabaseKeys() deletes only the text
            // "Database=": applied directly to "Database=shop;" it would leave "shop;" behind.
            ep = SetParameter(QStringLiteral("Database"), QString(), ep, kSemicolon);
            ep = removeDatabaseKeys(ep);
            CnStr = SetParameter(epName, ep, CnStr, kEpDelimiter);
        }

        ep = GetParameter(epName, CnStr, kEpDelimiter);
        if (GetParameter(QStringLiteral("Options"), ep, kSemicolon).isEmpty()) {
            // Reached when no "Options" entry has a value. An existing "Option=3" is rewritten in
            // place to "Option=18475"; a list without that text gets the entry appended.
            if (ep.contains(QStringLiteral("Option"), Qt::CaseInsensitive))
                ep = SetParameter(QStringLiteral("Option"), QStringLiteral("18475"), ep, kSemicolon);
            else
                ep += QStringLiteral(";Option=18475;");
            CnStr = SetParameter(epName, ep, CnStr, kEpDelimiter);
        }
        return CnStr;
    }
    GM_CATCH("modConnectionString.ReformatMySQLCnStr(CnStr)", CnStr)
}

bool IsArrayEmpty(const Variant& arr) noexcept
{
    try {
        return !arr.isArray() || arr.toArray().empty();
    } catch (...) {
        // A value that fails to be read as an array counts as empty, since no exception may leave
        // a noexcept function.
        return true;
    }
}

// Clears the caller's array in place and swallows a failure, so the returned Empty does not tell
// whether anything was erased.
Variant EraseArray(Variant& arr) noexcept
{
    try {
        if (arr.isArray())
            arr.array().clear();
    } catch (...) {
    }
    return Variant();
}

}  // namespace modConnectionString
