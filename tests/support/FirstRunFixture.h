// A data root that has never been set up: temporary program folder and
// registry (TempDataRoot) with no product key and no database, resources
// pointed at a temporary copy of resources/data and resources/Samples (so a
// test can break a script), a ScriptedPrompter installed for the fixture's
// lifetime, and readers for the trace file and the product key's values.
#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "platform/runtime/Variant.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/TempDataRoot.h"

class FirstRunFixture {
public:
    FirstRunFixture();
    ~FirstRunFixture();
    FirstRunFixture(const FirstRunFixture&) = delete;
    FirstRunFixture& operator=(const FirstRunFixture&) = delete;

    QString dataRoot() const { return root_.dataRoot(); }
    QString configDir() const { return root_.configDir(); }
    // The fixture's own copy of the resources.
    QString resourceRoot() const { return resources_.path(); }
    QString databasesDir() const { return dataRoot() + QStringLiteral("/databases"); }
    QString livePath() const { return databasesDir() + QStringLiteral("/TallowindDB.sqlite"); }
    ScriptedPrompter& prompter() { return prompter_; }

    // The lines of TraceFile.txt, without line ends.
    QStringList traceLines() const;
    // Forgets the trace so far.
    void clearTrace() const;

    // Values under the product key (Empty when the key or value is missing).
    Variant productValue(const QString& name) const;
    // Creates the product key when needed and writes a 32-bit value.
    void setProductDword(const QString& name, qint32 value) const;
    // Stores a connection string as the rules string (plain text).
    void setStoredCnStr(const QString& cnStr) const;
    // Closes the data layer's cached handles of every database file and
    // forgets the cached rules string (between two "starts").
    void releaseHandles() const;

private:
    TempDataRoot root_;
    QTemporaryDir resources_;
    ScriptedPrompter prompter_;
};
