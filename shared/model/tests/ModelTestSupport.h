// Shared pieces of the model tests: a fresh rules database per test, stored
// datapages, datasets and fields made through the model itself, and a check
// that a call fails with a given number.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "platform/runtime/Failure.h"
#include "shared/model/Attrib.h"
#include "shared/model/DataPage.h"
#include "shared/model/Entity.h"
#include "tests/support/FailureOf.h"
#include "tests/support/RulesDbFixture.h"

namespace model_test {

// The failure fn throws; fails the test when it throws nothing.
using ::raisedFailure;

inline std::shared_ptr<DataPage> savedPage(const QString& name = QStringLiteral("Shop"))
{
    auto page = DataPage::create();
    page->setDisplayName(name);
    page->Save();
    return page;
}

inline std::shared_ptr<Entity> savedEntity(const std::shared_ptr<DataPage>& page, const QString& name,
                                           const QString& init = QStringLiteral("<tr>"))
{
    auto entity = Entity::create();
    entity->setDatapageId(page->Id());
    entity->setEntityName(name);
    entity->setTableName(name);
    entity->setInitString(init);
    entity->Save();
    return entity;
}

inline std::shared_ptr<Attrib> savedField(const std::shared_ptr<Entity>& entity, const QString& column, qint16 step,
                                          const QString& start = QStringLiteral("<td>"),
                                          const QString& end = QStringLiteral("</td>"))
{
    auto field = Attrib::create();
    field->setEntityId(entity->Id());
    field->setColumnName(column);
    field->setStep(step);
    field->setStartTag(start);
    field->setEndTag(end);
    field->setColumnType(QStringLiteral("RAW"));
    field->Save();
    return field;
}

class ModelDbTest : public ::testing::Test {
protected:
    RulesDbFixture db;
};

}  // namespace model_test
