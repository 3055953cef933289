#include "tests/fuzz/FuzzEnvironment.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>

#include "shared/KestrovaShared.h"

namespace {

QTemporaryDir* scratch = nullptr;

}  // namespace

void FuzzEnvironment::start()
{
    if (scratch)
        return;
    // Failures are reported through the error module, which may write its
    // log under the data root: keep that away from the user's folders.
    scratch = new QTemporaryDir();
    qputenv("GLENMARROW_HOME", scratch->filePath(QStringLiteral("home")).toLocal8Bit());
    qputenv("GLENMARROW_CONFIG_DIR", scratch->filePath(QStringLiteral("config")).toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
    KestrovaShared::initialise();
}

QString FuzzEnvironment::text(const uint8_t* data, size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
}

QString FuzzEnvironment::scratchFile(const uint8_t* data, size_t size, const QString& suffix)
{
    start();
    const QString path = scratch->filePath(QStringLiteral("input") + suffix);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || f.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
        std::abort();  // the scratch folder is ours; failing to write it is no finding
    f.close();
    return path;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzEnvironment::start();
    return 0;
}
