// The one way editor windows reach the connection builder and the data link
// prompt: each call makes a fresh modal dialog over the owner, reads its
// result after exec() and releases it. Errors on the way are passed over;
// the caller always gets a string back.
#pragma once

#include <QString>

class QWidget;

// What the chosen store is for. An output store refuses the rules database
// and an empty local database name.
enum class StorePurpose { Any, OutputStore };

namespace DLink {

// The string chosen in the connection builder; Cancel or the close box give
// cnStr back unchanged.
QString ShowConnectionBuilder(QWidget* owner, const QString& cnStr, StorePurpose purpose = StorePurpose::Any);

// The string after editing or building it in the data link dialog; Cancel
// gives cnStr back unchanged.
QString EditCnStr(const QString& cnStr, QWidget* owner);

}  // namespace DLink
