// The one password masker: every error report, trace line and log line
// passes its text through maskPasswords() before it is shown, written or
// sent, so no password it can recognise leaves the process.
#pragma once

#include <QString>

#include "platform/runtime/Export.h"

// Replaces every password the text spells in one of these forms with
// "****", keeping what names it:
// - the value of a `Password`, `Pwd`, `Passwd`, `Pass`, `Pass_word` or
//   `Secret` key (any case, blanks allowed around '='): "User
//   ID=sa;Password=secret;" gives "User ID=sa;Password=****;". A key counts
//   only as a whole word, or after '_' ("client_secret=x") or a percent
//   escape ("user%5Bpassword%5D=x"): not preceded by a letter or digit nor
//   followed by a letter, digit or '_', so "OldPassword=x", "PasswordHint=x"
//   and "passage=x" stay. Between the key and '=' may stand "]" or "%5D"
//   ("login[password]=x"); the '=' may be escaped ("password%3Dx"). A value
//   is either quoted ("...", '...' or {...}, a doubled closing character
//   inside; an unclosed quote masks the rest of the text) or runs up to ';',
//   the end of the line or the end of the text; in a query ("?passwd=x&u=y")
//   it runs on past '&', masking more rather than less.
// - a quoted key of a script or JSON object, `"password": "x"` or
//   `'pwd':'x'`: its string value (backslash escapes; unclosed, the rest of
//   the text), or after a double-quoted key any value up to ',', '}', ']',
//   ';' or the end of the line.
// - an element named for a key ("<Password>x</Password>", also written
//   "&lt;Password&gt;x&lt;/Password&gt;"): its text up to the next tag.
// - every value ("val", "value") of a tag one of whose names ("name", "id")
//   holds "pass", "pwd" or "secret" in any case: "<ctrl name='pass'
//   val='x' />" gives "<ctrl name='pass' val=**** />", in either order. A
//   value runs to the tag's next attribute or its close, whatever its
//   quotes say, and never past a line break; a '<' inside it does not end it.
// - the password of an address's user information
//   ("http://alice:secret@host/" gives "http://alice:****@host/",
//   "//alice:secret@host" the same without the scheme).
// The work is linear in the text: every pass walks it once.
GM_EXPORT QString maskPasswords(const QString& text);
