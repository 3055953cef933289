#include "editor/testrun/DLink.h"

namespace DLink {

QString ShowConnectionBuilder(QWidget*, const QString& cnStr, StorePurpose)
{
    return cnStr;
}

QString EditCnStr(const QString& cnStr, QWidget*)
{
    return cnStr;
}

}  // namespace DLink
