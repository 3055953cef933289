// The one password masker: every error report, trace line and log line
// passes its text through maskPasswords() before it is shown, written or
// sent, so connection-string passwords never leave the process.
#pragma once

#include <QString>

#include "platform/runtime/Export.h"

// Replaces the value of every `Password`, `Pwd`, `Passwd`, `Pass` or
// `Secret` key (any case, blanks allowed around '=') with "****", keeping
// the key as written: "User ID=sa;Password=secret;" gives
// "User ID=sa;Password=****;". A key counts only as a whole word, or after
// '_' ("client_secret=x"): not preceded by a letter or digit nor followed by
// a letter, digit or '_', so "OldPassword=x", "PasswordHint=x" and
// "passage=x" stay. A value is either quoted
// ("...", '...' or {...}, a doubled closing character inside; an unclosed
// quote masks the rest of the text) or runs up to ';', the end of the line or
// the end of the text; in a query ("?passwd=x&u=y") it runs on past '&',
// masking more rather than less. The password of an address's user
// information ("http://alice:secret@host/" gives "http://alice:****@host/",
// "//alice:secret@host" the same without the scheme) is masked too.
GM_EXPORT QString maskPasswords(const QString& text);
