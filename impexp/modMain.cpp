/*
 * Gives a constant text that depends on no state of the library.
 */
#include "impexp/modMain.h"

namespace modMain {

QString GetModuleSpecificInfo()
{
    return QStringLiteral("Nothing");
}

}  // namespace modMain
