// An SQLite file for a run test's SQL sources and statements: created empty,
// a first script run in it when one is given, and reached through the
// connection string that create() returns.
#pragma once

#include <QFile>
#include <QString>
#include <gtest/gtest.h>

#include "platform/data/Connection.h"

class ScratchSqlite {
public:
    static QString create(const QString& file, const QString& script = QString())
    {
        {
            QFile f(file);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << file.toStdString();
        }
        const QString cn = QStringLiteral("Provider=SQLite;Data Source=") + file;
        if (!script.isEmpty()) {
            db::Connection setup(cn);
            setup.executeScript(script);
            setup.close();
        }
        return cn;
    }
};
