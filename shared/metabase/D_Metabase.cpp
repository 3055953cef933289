/*
 * Grades a figure into a success code at task, document, entity or job level, and stores one
 * entity's results for one document. The four graders differ only in the procedure they name;
 * lookup binds the figure and runs it through the runner. SaveMetaEnt opens its own connection
 * from the same string, which the constructor has to set first. lookupText touches no database and
 * only renders such a call as text.
 */
#include "shared/metabase/D_Metabase.h"

#include <QLocale>
#include <cmath>

#include "errors/ExceptionHandler.h"
#include "platform/data/Connection.h"
#include "shared/rulesdb/DaoQuery.h"
#include "shared/rulesdb/DaoUpsert.h"
#include "shared/rulesdb/modConnectionString.h"

D_Metabase::D_Metabase()
{
    GM_TRY
    {
        rulesDBConnStr_ = modConnectionString::GetCnStr();
        runner_.setRulesDBConnStr(rulesDBConnStr_);
    }
    GM_CATCH("D_Metabase.Class_Initialize")
}

db::Recordset D_Metabase::lookup(const QString& procedure, float value)
{
    // Bound as a number: no text form, so no locale can split or misread it.
    return DaoQuery::call(runner_, procedure, {Variant(double(value))});
}

db::Recordset D_Metabase::GetTaskSuccessCode(float sngDeterminantVal)
{
    GM_TRY { return lookup(QStringLiteral("usp_Meta_GetTaskSuccessCode"), sngDeterminantVal); }
    GM_CATCH("D_Metabase.GetTaskSuccessCode(sngDeterminantVal)", sngDeterminantVal)
}

// MetaDoc passes its average extraction percentage here and reads either display_name or
// doc_success_code_id from the result.
db::Recordset D_Metabase::GetDocSuccessCode(float sngDeterminantVal)
{
    GM_TRY { return lookup(QStringLiteral("usp_Meta_GetDocSuccessCode"), sngDeterminantVal); }
    GM_CATCH("D_Metabase.GetDocSuccessCode(sngDeterminantVal)", sngDeterminantVal)
}

db::Recordset D_Metabase::GetEntitySuccessCode(float sngDeterminantVal)
{
    GM_TRY { return lookup(QStringLiteral("usp_Meta_GetEntitySuccessCode"), sngDeterminantVal); }
    GM_CATCH("D_Metabase.GetEntitySuccessCode(sngDeterminantVal)", sngDeterminantVal)
}

db::Recordset D_Metabase::GetJobSuccessCode(float sngDeterminantVal)
{
    GM_TRY { return lookup(QStringLiteral("usp_Meta_GetJobSuccessCode"), sngDeterminantVal); }
    GM_CATCH("D_Metabase.GetJobSuccessCode(sngDeterminantVal)", sngDeterminantVal)
}

// The two ids are passed twice: as the key that finds an existing row, and among the values so
// that a new row carries them. A second save for the same pair therefore replaces the first one's
// figures and does not add to them.
bool D_Metabase::SaveMetaEnt(const QString& DocId, const QString& EntityId, qint32 OccurCount, qint32 ExtractCount,
                             float AvgSuccessCoeff, qint16 SuccessCode, qint32 TotalErrorCount, float AvgErrorCount)
{
    GM_TRY
    {
        db::Connection conn(runner_.RulesDBConnStr());
        // Every column is written on every save: zeros overwrite.
        DaoUpsert::save(conn, QStringLiteral("task_inst_doc_results_by_ent"),
                        {QStringLiteral("doc_id"), QStringLiteral("entity_id")}, {Variant(DocId), Variant(EntityId)},
                        {{QStringLiteral("doc_id"), Variant(DocId)},
                         {QStringLiteral("entity_id"), Variant(EntityId)},
                         {QStringLiteral("ent_occur_count"), Variant(OccurCount)},
                         {QStringLiteral("ent_extract_count"), Variant(ExtractCount)},
                         {QStringLiteral("avg_success_coeff"), Variant(double(AvgSuccessCoeff))},
                         {QStringLiteral("success_code"), Variant(SuccessCode)},
                         {QStringLiteral("error_count"), Variant(TotalErrorCount)},
                         {QStringLiteral("avg_error_count"), Variant(double(AvgErrorCount))}},
                        QString());
        return true;
    }
    GM_CATCH("D_Metabase.SaveMetaEnt(DocId,EntityId,OccurCount,ExtractCount,AvgSuccessCoeff,"
             "SuccessCode,TotalErrorCount,AvgErrorCount)",
             DocId, EntityId, OccurCount, ExtractCount, AvgSuccessCoeff, SuccessCode, TotalErrorCount,
             AvgErrorCount)
}

QString D_Metabase::lookupText(const QString& procedure, float sngDeterminantVal)
{
    // Seven significant digits, as a single-precision number reads; the C
    // locale keeps one decimal point everywhere.
    const double v = double(sngDeterminantVal);
    const QLocale c = QLocale::c();
    // The 'g' format switches to an exponent for magnitudes below 0.0001, and for large ones that
    // need more than seven digits before the point.
    QString value = c.toString(v, 'g', 7);
    // Only the small values are rewritten; large ones keep their exponent. The test against zero
    // keeps log10 away from an argument it has no finite result for. As an example, 0.00001234
    // first reads "1.234e-05"; the floor of its logarithm is -5, so decimals is 6 + 5 = 11 and the
    // text becomes "0.00001234000".
    if (value.contains(QLatin1Char('e')) && v != 0.0 && std::fabs(v) < 1.0) {
        // Tiny values: the same digits written out, without an exponent.
        const int decimals = 6 - int(std::floor(std::log10(std::fabs(v))));
        value = c.toString(v, 'f', decimals);
        // Cuts the padding, leaving "0.00001234" in the example. Values that reach this branch
        // have at least 11 decimals, so a decimal point is present and the loop cannot eat zeros
        // of a whole number.
        while (value.endsWith(QLatin1Char('0')))
            value.chop(1);
        if (value.endsWith(QLatin1Char('.')))
            value.chop(1);
    }
    return QStringLiteral("Exec ") + procedure + QLatin1Char(' ') + value;
}
