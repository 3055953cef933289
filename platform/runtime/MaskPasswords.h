// The one password masker: every error report, trace line and log line
// passes its text through maskPasswords() before it is shown, written or
// sent, so connection-string passwords never leave the process.
#pragma once

#include <QString>

#include "platform/runtime/Export.h"

// Replaces the value of every `Password`, `Pwd` or `PWD` key (any case,
// blanks allowed around '=') with "****", keeping the key as written:
// "User ID=sa;Password=secret;" gives "User ID=sa;Password=****;".
// A key counts only as a whole word (not preceded by a letter, digit or '_',
// so "OldPassword=x" and "PasswordHint=x" stay). A value is either quoted
// ("...", '...' or {...}, a doubled closing character inside; an unclosed
// quote masks the rest of the text) or runs up to ';', the end of the line or
// the end of the text. The password of an address's user information
// ("http://alice:secret@host/" gives "http://alice:****@host/") is masked too.
GM_EXPORT QString maskPasswords(const QString& text);
