// The list pages of the run tests (and of the package-run benchmark) and the
// datapage that reads them: each page holds 20 <li> rows of a <b> name and
// an <i> note; the datapage has one dataset of those rows, with the default
// metadata columns unless asked for none, stored in a catalog of the own
// server that the run's CreateDB makes.
#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <tuple>

#include "shared/metabase/MetaFields.h"
#include "shared/model/Attrib.h"
#include "shared/model/DataPage.h"
#include "shared/model/Entity.h"

namespace jobs_test {

inline QByteArray listPage(int page)
{
    QByteArray body("<html><body><ul>\n");
    for (int row = 1; row <= 20; ++row)
        body += "<li><b>p" + QByteArray::number(page) + "r" + QByteArray::number(row) + "</b> <i>n"
                + QByteArray::number(row) + "</i></li>\n";
    return body + "</ul></body></html>\n";
}

inline std::shared_ptr<DataPage> savedListDataPage(const QString& outCn, bool metadataColumns = true)
{
    auto page = DataPage::create();
    page->setDisplayName(QStringLiteral("Lists"));
    page->Save();
    auto entity = Entity::create();
    entity->setDatapageId(page->Id());
    entity->setEntityName(QStringLiteral("Items"));
    entity->setTableName(QStringLiteral("Items"));
    entity->setInitString(QStringLiteral("<li>"));
    entity->setDBConnStr(outCn);
    if (!metadataColumns)
        entity->setSelectedMetaFields(std::make_shared<MetaFields>());
    entity->Save();
    qint16 step = 0;
    for (const auto& [column, start, end] : {std::tuple{"name", "<b>", "</b>"}, std::tuple{"note", "<i>", "</i>"}}) {
        auto field = Attrib::create();
        field->setEntityId(entity->Id());
        field->setColumnName(QString::fromLatin1(column));
        field->setStep(++step);
        field->setStartTag(QString::fromLatin1(start));
        field->setEndTag(QString::fromLatin1(end));
        field->setColumnType(QStringLiteral("RAW"));
        field->setColumnSize(100);
        field->Save();
    }
    return page;
}

}  // namespace jobs_test
