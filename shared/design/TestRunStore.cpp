/*
 * Creates, tracks and drops the scratch catalogs of test runs. Two process-wide tables keyed by
 * lower-case catalog name hold the shared state: one remembers the names made, the other maps each
 * live name to its store. create() fills both, and drop() empties the live entry before it deletes
 * the catalog. The destructor, dropByName and dropAllLeft all go through drop(), so a store asks
 * the server to delete its catalog at most once.
 */
#include "shared/design/TestRunStore.h"

#include <QHash>
#include <QRandomGenerator>
#include <QSet>

#include "errors/ExceptionHandler.h"
#include "platform/data/ConnectionString.h"
#include "platform/data/OwnServer.h"
#include "platform/runtime/Failure.h"
#include "platform/runtime/Variant.h"
#include "shared/rulesdb/modConnectionString.h"

namespace {

// Catalog names folded to lower case: every store this process made, and
// the live ones (not owned: a store leaves the set when dropped or destroyed).
QSet<QString>& madeCatalogs()
{
    static QSet<QString> made;
    return made;
}

QHash<QString, TestRunStore*>& liveStores()
{
    static QHash<QString, TestRunStore*> live;
    return live;
}

QString drawCatalog()
{
    QString hex;
    // Each 32-bit draw is padded to 8 digits (31 gives "0000001f"), so the name has a fixed
    // length.
    for (int i = 0; i < 4; ++i)
        hex += QStringLiteral("%1").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
    return QStringLiteral("TestRun_") + hex.toLower();
}

}  // namespace

// An empty catalog_ means no draw has succeeded yet, which is what keeps the loop going and
// decides on the error. For the prefix, r = 0.5 gives 49999999.5, which rounds to the even
// 50000000.
std::shared_ptr<TestRunStore> TestRunStore::create()
{
    GM_TRY
    {
        std::shared_ptr<TestRunStore> store(new TestRunStore());
        for (int attempt = 0; attempt < 10 && store->catalog_.isEmpty(); ++attempt) {
            const QString name = drawCatalog();
            if (db::OwnServer::create(name))
                store->catalog_ = name;
        }
        if (store->catalog_.isEmpty())
            raiseRuntime(58);
        const double r = QRandomGenerator::system()->generateDouble();
        store->prefix_ = QString::number(qint64(rt::roundHalfEven(r * 99999999.0)));
        db::ConnectionString cn = db::ConnectionString::parse(modConnectionString::GetCnStr());
        cn.set(QStringLiteral("Initial Catalog"), store->catalog_);
        store->cnStr_ = cn.render();
        store->live_ = true;
        madeCatalogs().insert(store->catalog_.toLower());
        liveStores().insert(store->catalog_.toLower(), store.get());
        return store;
    }
    GM_CATCH("TestRunStore.create")
}

TestRunStore::~TestRunStore()
{
    if (!live_)
        return;
    try {
        drop();
    } catch (...) {
        const Failure f = errors::currentExceptionAsFailure(QStringLiteral("TestRunStore"));
        // Reporting can throw too, and an exception leaving a destructor would end the process, so
        // it is swallowed.
        try {
            errors::ExceptionHandler::HandleError(f, false, false, QStringLiteral("TestRunStore.Terminate"),
                                                  errors::argValues(catalog_));
        } catch (...) {
        }
    }
    live_ = false;
    liveStores().remove(catalog_.toLower());
}

void TestRunStore::drop()
{
    GM_TRY
    {
        if (!live_)
            return;
        // Out of the live set first: a failing drop is not retried by dropAllLeft.
        live_ = false;
        liveStores().remove(catalog_.toLower());
        db::OwnServer::drop(catalog_);
    }
    GM_CATCH("TestRunStore.drop", catalog_)
}

// Names are never taken out of the made set, so a dropped catalog still counts.
bool TestRunStore::madeHere(const QString& catalog) { return madeCatalogs().contains(catalog.toLower()); }

void TestRunStore::dropByName(const QString& catalog)
{
    GM_TRY
    {
        if (TestRunStore* store = liveStores().value(catalog.toLower()))
            store->drop();
    }
    GM_CATCH("TestRunStore.dropByName(catalog)", catalog)
}

// Works on a copied list of the stores, because drop() removes entries from the live table during
// the loop.
void TestRunStore::dropAllLeft()
{
    GM_TRY
    {
        const QList<TestRunStore*> stores = liveStores().values();
        for (TestRunStore* store : stores)
            store->drop();
    }
    GM_CATCH("TestRunStore.dropAllLeft")
}
