// The one rule by which a name says it holds a password: the masker reads a
// key, a control, an option or a variable by it, and a web form whose page
// kept no field types decides by it which of its values is a secret.
#pragma once

#include <QStringView>

#include "platform/runtime/Export.h"

// Whether a name calls a password: its last word, less the words that only
// qualify it ("confirm", "confirmation", "new", a digit, ...), is one of
// the password words (password, passwd, pass, pwd, pw, pin, secret,
// passphrase, passcode, token, api key, and passwort, kennwort, senha,
// contrasena, wachtwoord, "mot de passe"), or "pass" and "word" written as
// two ("pass_word"). Words part at any character other than a letter or
// digit, where a lower case letter meets an upper case one ("txtPassword")
// and where letters meet digits ("pass2"). So "login_pw",
// "user[password_confirmation]", "userPassword2", "mot_de_passe" and
// "api_key" count; "compass", "cache_bypass", "passage", "passport",
// "secretary" and "password_hint" do not. Linear in the name.
GM_EXPORT bool isPasswordName(QStringView name);
