// The list pages of the run tests (and of the package-run benchmark) and the
// datapage that reads them: each page holds 20 <li> rows of a <b> name and
// an <i> note; the datapage has one dataset of those rows, with the default
// metadata columns unless asked for none, stored in a catalog of the own
// server that the run's CreateDB makes. Other tests make their datapages of
// one dataset the same way.
#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <initializer_list>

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

// A field of a saved datapage: its column and the tags it is cut between.
struct FieldCut {
    const char* column;
    const char* start;
    const char* end;
};

// A saved datapage of one dataset whose rows begin at rowStart, stored in
// `table` of outCn, each row cut into `fields` in their order (RAW columns of
// columnSize characters, 0 for unlimited); the default metadata columns
// unless asked for none.
inline std::shared_ptr<DataPage> savedDataPage(const QString& name, const QString& table, const QString& rowStart,
                                               const QString& outCn, std::initializer_list<FieldCut> fields,
                                               bool metadataColumns, qint32 columnSize)
{
    auto page = DataPage::create();
    page->setDisplayName(name);
    page->Save();
    auto entity = Entity::create();
    entity->setDatapageId(page->Id());
    entity->setEntityName(table);
    entity->setTableName(table);
    entity->setInitString(rowStart);
    entity->setDBConnStr(outCn);
    if (!metadataColumns)
        entity->setSelectedMetaFields(std::make_shared<MetaFields>());
    entity->Save();
    qint16 step = 0;
    for (const FieldCut& cut : fields) {
        auto field = Attrib::create();
        field->setEntityId(entity->Id());
        field->setColumnName(QString::fromLatin1(cut.column));
        field->setStep(++step);
        field->setStartTag(QString::fromLatin1(cut.start));
        field->setEndTag(QString::fromLatin1(cut.end));
        field->setColumnType(QStringLiteral("RAW"));
        field->setColumnSize(columnSize);
        field->Save();
    }
    return page;
}

inline std::shared_ptr<DataPage> savedListDataPage(const QString& outCn, bool metadataColumns = true)
{
    return savedDataPage(QStringLiteral("Lists"), QStringLiteral("Items"), QStringLiteral("<li>"), outCn,
                         {{"name", "<b>", "</b>"}, {"note", "<i>", "</i>"}}, metadataColumns, 100);
}

}  // namespace jobs_test
