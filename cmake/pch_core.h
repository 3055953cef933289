// Precompiled for every library and test of the tree: the standard and Qt
// Core headers nearly every source parses. Only stable outside headers
// belong here, never a header of this tree, so editing our own code never
// invalidates the precompiled form.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <QtGlobal>
