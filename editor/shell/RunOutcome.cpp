#include "editor/shell/RunOutcome.h"

#include "shared/model/DataPage.h"

RunOutcome::RunOutcome(const std::shared_ptr<DataPage>& page) : page_(page)
{
    if (!page)
        return;
    connect(page.get(), &DataPage::OnExtractionBegin, this, [this] {
        started_ = false;
        endStatus_.clear();
    });
    connect(page.get(), &DataPage::OnStatusChange, this, [this](const QString& status, bool&) {
        if (started_)
            endStatus_ = status;
        started_ = true;
    });
}

QString RunOutcome::valuesAsTextSaid(qint64 n)
{
    if (n <= 0)
        return {};
    return QStringLiteral("%1 of the values written went in as text under a column of numbers or dates.").arg(n);
}

qint64 RunOutcome::rowsNotStored() const
{
    const auto page = page_.lock();
    return page ? page->RowsNotStored() : 0;
}

QString RunOutcome::problem() const
{
    const auto page = page_.lock();
    if (!page)
        return QString();
    // Values kept as text where the user's column holds numbers or dates
    // are left out of its sums: said whether or not anything failed.
    const qint64 asText = page->ValuesAddedAsText();
    const QString textSaid = asText > 0 ? valuesAsTextSaid(asText) + u' ' : QString();
    if (page->RunErrorCount() == 0 && page->RowsNotStored() == 0 && page->RunFindings().isEmpty())
        return textSaid.trimmed();
    const QString rowsSaid = DataPage::rowsNotStoredSaid(page->RowsNotStored());
    QString said = rowsSaid + textSaid;
    // The errors and the findings, as the run said them (its status starts
    // with the rows not stored, said here first).
    if (!endStatus_.isEmpty())
        return said + (!rowsSaid.isEmpty() && endStatus_.startsWith(rowsSaid) ? endStatus_.mid(rowsSaid.size())
                                                                               : endStatus_);
    if (page->RunErrorCount() > 0)
        said += page->FirstRunError().description();
    if (!page->RunFindings().isEmpty())
        said += (said.isEmpty() || said.endsWith(QLatin1Char(' ')) ? QString() : QStringLiteral(" ")) + page->RunFindings();
    return said.trimmed();
}
