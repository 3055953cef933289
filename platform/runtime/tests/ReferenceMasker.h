// The masker's floor, for tests only: a plain masker of the "key = value"
// form of the keys password, passwd, pass, secret and pwd (a value quoted,
// or up to ';' or the end of the line) and of an address's user
// information. Every secret it hides, maskPasswords must hide too.
#pragma once

#include <QString>

QString referenceMaskPasswords(const QString& text);
