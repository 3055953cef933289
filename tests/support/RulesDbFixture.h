// A fresh rules database for one test: a temporary data root and registry
// (TempDataRoot), the registry key of the product holding the plain rules
// connection string, and the catalog TallowindDB on the own server built from
// resources/data/DBSchema.sql and DBInsert.sql. The library module's cached
// connection string is forgotten on construction and destruction, so every
// test reads the registry afresh.
#pragma once

#include <QString>
#include <vector>

#include "platform/data/Connection.h"
#include "platform/runtime/Variant.h"
#include "tests/support/TempDataRoot.h"

class RulesDbFixture {
public:
    RulesDbFixture();
    ~RulesDbFixture();
    RulesDbFixture(const RulesDbFixture&) = delete;
    RulesDbFixture& operator=(const RulesDbFixture&) = delete;

    // The rules connection string as first-run set-up writes it.
    static QString rulesCnStr();
    // The rules catalog's file.
    QString catalogPath() const;
    QString dataRoot() const { return root_.dataRoot(); }
    QString configDir() const { return root_.configDir(); }

    // A new connection to the rules database.
    db::Connection connect() const;
    // Runs one statement on the rules database (sample rows, checks).
    void exec(const QString& sql, const std::vector<Variant>& params = {}) const;
    // The first column of the first row of a query; Empty when no row.
    Variant scalar(const QString& sql, const std::vector<Variant>& params = {}) const;

private:
    TempDataRoot root_;
};
