// The one password masker: every error report, trace line and log line
// passes its text through maskPasswords() before it is shown, written or
// sent, so no password it knows (KnownSecrets) or can recognise leaves the
// process, and the rest of the text stays as it was.
#pragma once

#include <QString>

#include "platform/runtime/Export.h"

class KnownSecrets;

// Replaces every value registered with KnownSecrets::global() where it
// stands as a whole token and not as a name (also percent-encoded or
// escaped), and every password the text spells in one of these forms with
// "****", keeping what names it and the text around it. The registered
// values and the forms each read the text as given and the union of what
// they hide is hidden, so a registered value that is also a key ("password")
// never keeps a form from seeing its key:
// - the value of a `Password`, `Pwd`, `Passwd`, `Pass`, `Pass_word`, `Pw`,
//   `Pin` or `Secret` key (any case, blanks allowed around '='): "User
//   ID=sa;Password=secret;" gives "User ID=sa;Password=****;". A key counts
//   only as a whole word, or after '_' ("login_pw=x") or a percent escape
//   ("user%5Bpassword%5D=x"): not preceded by a letter or digit nor followed
//   by a letter, digit or '_', so "OldPassword=x", "PasswordHint=x" and
//   "passage=x" stay. Between the key and '=' may stand "]" or "%5D"
//   ("login[password]=x"); the '=' may be escaped ("password%3Dx"). A value
//   is either quoted ("...", '...' or {...}, a doubled closing character
//   inside; a quote its line leaves open masks the rest of the line) or one
//   token: it ends at a blank, ';', '&', '<', the end of the line, or a
//   quote that closes what it stood in ("?pass=x&id=7 could not be opened" keeps
//   "&id=7 could not be opened"). The same '=' forms hold for the keys
//   `Token` ("access_token=x"), `Api_key`, `ApiKey` and `Passphrase`.
// - "key: value" of such a key save pass and secret ("password: x", a
//   blank after the colon; one token, or quoted), unless the words after
//   the colon read as a sentence ("Password: must be at least 8
//   characters long" stays), and the value of a `Cookie` or `Authorization`
//   header ("Cookie: a=1", "Proxy-Authorization: Basic …"): quoted, or to
//   the end of the line.
// - the values of an INSERT's columns named for a password: "(name, pass)
//   VALUES ('bob','x')" gives "(name, pass) VALUES ('bob',****)", every row.
// - a quoted key of a script or JSON object, `"password": "x"` or
//   `'pwd':'x'` (also `"Cookie": "…"`): its string value (backslash
//   escapes; unclosed, the rest of its line), or after a double-quoted key
//   any value up to ',', '}', ']', ';' or the end of the line.
// - an element named for a key ("<Password>x</Password>", also written
//   "&lt;Password&gt;x&lt;/Password&gt;"): its text up to the next tag.
// - every value ("val", "value") of a control whose type is "password" or
//   whose name or id calls a password (its last word, less qualifiers such
//   as "confirm", "new" or a digit, is pass, password, passwd, pwd, pw, pin
//   or secret: "login_pw", "user[password]", "txtPassword" count;
//   "compass", "passenger", "password_hint" do not), in any order of the
//   attributes, as written ("<ctrl name='pass' val='x' />" gives "<ctrl
//   name='pass' val=**** />") or escaped inside an XML text ("&lt;ctrl
//   name=&apos;pw&apos; val=…/&gt;"). A value ends where the attribute's
//   value ends; where its quoting slipped, the mask also covers the stray
//   quotes after it on its line ("val='hun'ter2'"), and a value a '<' cut
//   open runs to its closing quote on its line, or to the end of the line.
//   Nothing a value does not hold is masked: the page's text stays.
// - the values of a client's stored cookies ("[!CKE!]a=1; b=2;[iCKEi]",
//   the placed ones between "[!CKP!]" and "[iCKPi]" included).
// - the password of an address's user information
//   ("http://alice:secret@host/" gives "http://alice:****@host/",
//   "//alice:secret@host" the same without the scheme).
// Every pass walks the text once, so the work is linear in the text (and
// does not grow with the number of registered values); a text of any size
// is read, nothing is cut.
GM_EXPORT QString maskPasswords(const QString& text);
// The same with the values `secrets` knows in place of the global ones.
GM_EXPORT QString maskPasswords(const QString& text, const KnownSecrets& secrets);

// A command line as maskPasswords shows it, read as shell words, with the
// word after a password option masked too ("--password x", "-pw x"; also
// "--password=x"), the value of a password variable ("PGPASSWORD=x",
// "MYSQL_PWD=x"; a name that calls a password, a token, a passphrase or an
// API key: "--token x", "--api-key x", "gpg --passphrase x"), the password
// a MySQL tool or sshpass takes as "-pSECRET" (other programs' -p is left
// alone), and the options programs spell their own way: "7z x -pSECRET",
// "unzip -P SECRET", "openssl … -passin pass:SECRET", "curl -u
// bob:SECRET", "smbclient -U bob%SECRET". Linear in the line.
GM_EXPORT QString maskCommandLinePasswords(const QString& commandLine);
