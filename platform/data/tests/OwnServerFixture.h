// A temporary data root holding one own-server catalog "Test" with three
// small tables, and an open connection to it.
#pragma once

#include <gtest/gtest.h>

#include "platform/data/Connection.h"
#include "platform/data/OwnServer.h"
#include "tests/support/TempDataRoot.h"

class OwnServerFixture : public ::testing::Test {
protected:
    static QString ownCnStr(const QString& catalog)
    {
        return QStringLiteral("Provider=SQLOLEDB;Password=pw;User ID=someone;Initial Catalog=%1;"
                              "Data Source=(local)\\TallowindStd")
            .arg(catalog);
    }

    void SetUp() override
    {
        db::OwnServer::create(QStringLiteral("Test"));
        conn.open(ownCnStr(QStringLiteral("Test")));
        conn.executeScript(QStringLiteral(
            "CREATE TABLE parent (id CHAR(36) NOT NULL PRIMARY KEY, name VARCHAR(50) COLLATE NOCASE,"
            " created DATETIME, flag BIT, amount REAL, small SMALLINT, count INT, notes TEXT);"
            "CREATE TABLE child (child_id INTEGER PRIMARY KEY, parent_id CHAR(36) REFERENCES parent(id)"
            " ON DELETE CASCADE, label VARCHAR(20));"
            "CREATE TABLE nokey (a INT, b VARCHAR(10));"));
    }

    void addParent(const QString& id, const QString& name)
    {
        conn.executeNonQuery(QStringLiteral("INSERT INTO parent (id, name) VALUES (?, ?)"), {id, name});
    }

    QString catalogFile() const { return db::OwnServer::catalogPath(QStringLiteral("Test")); }

    TempDataRoot root;
    db::Connection conn;
};
