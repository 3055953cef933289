// Shared pieces of the design-time tests: a fresh rules database with a
// template folder and the provider row TestProv, and datasets and fields
// built in memory the way the plug-in builds them.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <memory>

#include "shared/design/UI_Attrib.h"
#include "shared/design/UI_Attributes.h"
#include "shared/design/UI_DataPage.h"
#include "shared/design/UI_Entities.h"
#include "shared/design/UI_Entity.h"
#include "shared/rulesdb/Settings.h"
#include "tests/support/FailureOf.h"
#include "tests/support/FakeDoc.h"
#include "tests/support/RulesDbFixture.h"

namespace design_test {

class DesignDbTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(templates.isValid());
        Settings().PutOption(QStringLiteral("TemplatePath"), Variant(templates.path()), Settings::DataType::Str);
        db.exec(QStringLiteral("INSERT INTO providers (provider_id, page_length, max_varchar_size, max_name_length) "
                               "VALUES ('TestProv', 1000, 255, 64)"));
        UI_DataPage::setSubstituteDocFactory([] { return std::make_shared<FakeDoc>(FakeDoc::Fields{}); });
    }
    void TearDown() override { UI_DataPage::setSubstituteDocFactory(nullptr); }

    RulesDbFixture db;
    QTemporaryDir templates;
};

// A field at (start, length) with its step, added to the dataset as the
// dataset's loader adds stored fields.
inline std::shared_ptr<UI_Attrib> addField(const std::shared_ptr<UI_Entity>& dataset, qint32 start, qint32 length,
                                           qint16 step)
{
    auto field = UI_Attrib::create();
    field->setAttributestart(start);
    field->setAttributeLength(length);
    field->setStep(step);
    dataset->Attributes()->Add(field, QString(), dataset->Attributes()->Count() + 1, false);
    return field;
}

}  // namespace design_test
