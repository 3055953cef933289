// The one scratch store of a test run from the editor: a catalog of the
// system's own server made for the run alone ("TestRun_" + 32 hex digits),
// the run's table prefix, and the connection string that reaches it. The
// result windows of one run share it; the last holder released drops it, and
// only a catalog a store of this process made is ever dropped through it.
// Held by std::shared_ptr (create()); one thread.
#pragma once

#include <QString>
#include <memory>

#include "platform/runtime/Export.h"

class GM_EXPORT TestRunStore {
public:
    // Makes the catalog at once; the store is live until dropped. A name
    // that already exists is never taken over: after 10 draws that all
    // existed it raises 58.
    static std::shared_ptr<TestRunStore> create();
    // Drops a live store; a failure is reported without a dialog, never thrown.
    ~TestRunStore();

    TestRunStore(const TestRunStore&) = delete;
    TestRunStore& operator=(const TestRunStore&) = delete;

    QString catalog() const { return catalog_; }
    // Decimal digits: r x 99999999 rounded half to even, r from a seeded generator.
    QString prefix() const { return prefix_; }
    // The rules connection string with Initial Catalog = catalog().
    QString cnStr() const { return cnStr_; }
    bool isLive() const { return live_; }
    // Deletes exactly catalog(), once; later calls do nothing.
    void drop();

    // Whether a store of this process made the catalog (live or dropped; case ignored).
    static bool madeHere(const QString& catalog);
    // Drops the catalog if its store is live; nothing otherwise.
    static void dropByName(const QString& catalog);
    // Drops every live store (the program's end).
    static void dropAllLeft();

private:
    TestRunStore() = default;

    QString catalog_;
    QString prefix_;
    QString cnStr_;
    bool live_ = false;
};
