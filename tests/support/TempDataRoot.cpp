/*
 * Redirects three environment variables and puts them back at the end; they belong to the whole
 * process, so overlapping instances must end in reverse order.
 */
#include "tests/support/TempDataRoot.h"

#include <QDir>

namespace {
const char* const kNames[3] = {"GLENMARROW_HOME", "GLENMARROW_CONFIG_DIR", "GLENMARROW_RESOURCES"};
}

TempDataRoot::TempDataRoot()
{
    // Must run before the qputenv calls. The set flag is needed because qgetenv returns an empty
    // array for unset and empty variables alike.
    for (int i = 0; i < 3; ++i)
        saved_[i] = Saved{kNames[i], qEnvironmentVariableIsSet(kNames[i]), qgetenv(kNames[i])};
    data_ = dir_.path() + QStringLiteral("/home");
    config_ = dir_.path() + QStringLiteral("/config");
    QDir().mkpath(data_);
    QDir().mkpath(config_);
    qputenv("GLENMARROW_HOME", data_.toLocal8Bit());
    qputenv("GLENMARROW_CONFIG_DIR", config_.toLocal8Bit());
    qputenv("GLENMARROW_RESOURCES", QByteArray(GM_SOURCE_RESOURCES));
}

TempDataRoot::~TempDataRoot()
{
    for (const Saved& s : saved_) {
        if (s.wasSet)
            qputenv(s.name, s.value);
        else
            qunsetenv(s.name);
    }
}

QString TempDataRoot::resourceRoot() const { return QStringLiteral(GM_SOURCE_RESOURCES); }
