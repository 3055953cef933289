/*
 * Keeps typed options as text rows of one table, over a connection opened at construction. The
 * public methods wrap readOption() and writeOption() in error reporting, while the friend class
 * calls those two directly on an object built with the unreporting constructor. The datatype
 * stored beside each value decides which kind of Variant a read gives back.
 */
#include "shared/rulesdb/Settings.h"

#include "errors/ExceptionHandler.h"
#include "platform/data/Connection.h"
#include "shared/rulesdb/modConnectionString.h"

Settings::Settings()
{
    GM_TRY
    {
        conn_ = std::make_unique<db::Connection>(modConnectionString::GetCnStr());
    }
    GM_CATCH("Settings.Class_Initialize")
}

Settings::Settings(Unreported)
    : conn_(std::make_unique<db::Connection>(modConnectionString::GetCnStr()))
{
}

Settings::~Settings()
{
    // Destructors are noexcept by default, so an exception leaving close() would end the program.
    try {
        if (conn_)
            conn_->close();
    } catch (...) {
    }
}

Variant Settings::GetOption(const QString& Name)
{
    GM_TRY
    {
        return readOption(Name);
    }
    GM_CATCH("Settings.GetOption(Name)", Name)
}

void Settings::PutOption(const QString& Name, const Variant& Value, DataType ValueType)
{
    GM_TRY
    {
        writeOption(Name, Value, ValueType);
    }
    GM_CATCH("Settings.PutOption(Name,Value,ValueType)", Name, Value, static_cast<qint32>(ValueType))
}

void Settings::PutOptions(const std::vector<OptionWrite>& writes)
{
    GM_TRY
    {
        conn_->savepoint();
        try {
            // Written in list order, so when a name is listed twice the later value stays.
            for (const OptionWrite& w : writes)
                writeOption(w.name, w.value, w.type);
        } catch (...) {
            // Undoes the rows already written before passing the failure on: if the third of five
            // writes fails, the first two go as well.
            conn_->rollbackTo();
            throw;
        }
        conn_->release();
    }
    GM_CATCH("Settings.PutOptions(Writes)", qint32(writes.size()))
}

Variant Settings::readOption(const QString& name)
{
    db::Recordset rs = conn_->execute(QStringLiteral("SELECT * FROM settings WHERE name = ?"), {Variant(name)});
    if (rs.eof() || rs.bof())
        return Variant();
    const Variant v = rs.value(QStringLiteral("val"));
    // An option stored as "" reads like a missing row, so callers cannot tell the two apart.
    if (v.isNull() || v.isEmpty() || (v.isString() && v.toString().isEmpty()))
        return Variant();
    // The datatype is compared exactly: "DWORD" is no "dword" and reads as text.
    const Variant datatype = rs.value(QStringLiteral("datatype"));
    // A Null or non-text datatype becomes "" here and ends in the text branch below.
    const QString type = datatype.isString() ? datatype.toString() : QString();
    if (type == QLatin1String("dword"))
        return Variant(v.toInt32());
    if (type == QLatin1String("bool"))
        return Variant(v.toBool());
    return Variant(v.toString());
}

void Settings::writeOption(const QString& name, const Variant& value, DataType type)
{
    QString text;
    QString datatype;
    switch (type) {
    case DataType::Dword:
        text = value.toString();
        datatype = QStringLiteral("dword");
        break;
    case DataType::Bool:
        // Goes through Boolean first, so a value of 1 is stored as "True" and not as "1".
        text = Variant(value.toBool()).toString();
        datatype = QStringLiteral("bool");
        break;
    case DataType::Str:
    // A type outside the enum is stored as text too.
    default:
        text = value.toString();
        datatype = QStringLiteral("string");
        break;
    }
    // One statement: a failure leaves the old row as it was.
    conn_->executeNonQuery(
        QStringLiteral("INSERT INTO settings (name, val, datatype) VALUES (?, ?, ?) "
                       "ON CONFLICT (name) DO UPDATE SET val = excluded.val, datatype = excluded.datatype"),
        {Variant(name), Variant(text), Variant(datatype)});
}
