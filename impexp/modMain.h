// The library's module hook of the error module: the "Additional Info" text
// of every report raised in this library.
#pragma once

#include <QString>

namespace modMain {

QString GetModuleSpecificInfo();

}  // namespace modMain
