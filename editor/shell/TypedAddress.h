// What an address typed or picked in the editor (its address box, the web
// tools' address box, an automated run's list row) stands for, read the way a
// run reads a row: a local path or file: address is the file; any other text
// goes through HttpClient::ReadAddress (blanks around it dropped, no scheme
// means http://, a relative text against the given client's static base, a
// host past ASCII in its IDNA form) and is loaded exactly as that reader
// writes it, with no stricter reader after it.
// A text it cannot read, or one whose scheme the browser does not open, is
// refused with the reason and nothing is to be loaded.
//
// The password of any user information the text holds is registered with
// the masker (KnownSecrets) as it is read, whatever it is read as (a file
// too), and shown() is the address without it, for everything the editor
// shows or stores. Pure apart from that
// registration; any thread. A text of any length is read in one pass of the
// address reader (no limit of its own).
#pragma once

#include <QString>
#include <QUrl>

class HttpClient;

class TypedAddress {
public:
    // base: the client whose static base a relative text resolves against, as
    // the run of its task would; null reads with none (a fresh client).
    static TypedAddress read(const QString& text, const HttpClient* base = nullptr);
    // The text of an address box, read as the address it recalls (see
    // recalled()); listed() then gives what the box and its list show.
    static TypedAddress fromBox(const QString& text);

    // Nothing was typed (blanks only): nothing to load, nothing to say.
    bool isEmpty() const { return empty_; }
    // Read and loadable: address() is what the browser loads.
    bool isReadable() const { return !empty_ && refusal_.isEmpty(); }
    // The address in a QUrl: exact when isExact(); else QUrl would write it
    // otherwise (it escapes "|", "{", "^" and a lone "%", and refuses hosts
    // such as "aa--" that browsers load) and the text itself is to be given.
    const QUrl& url() const { return url_; }
    bool isExact() const { return exact_; }
    // A local path or file: address (read from the disk, never resolved).
    bool isLocal() const { return local_; }
    // The address as it is loaded, in text (user information and all).
    const QString& address() const { return address_; }
    // The address as the editor shows and stores it: the loaded address
    // without the password of its user information (the user name stays);
    // of a local path with user information typed onto it, the path as
    // typed without that password.
    const QString& shown() const { return shown_; }
    // Why the text is not loaded ("The address … cannot be read: …"),
    // passwords masked; "" when it is.
    const QString& refusal() const { return refusal_; }
    // The text carries a password of its own (user information "user:pw@").
    bool hasPassword() const { return hasPassword_; }

    // What a view loads for a text given to it: the text read (isEmpty()
    // for blanks only); a text it refuses raises
    // HttpClient::kUnreadableAddress with the refusal, from source.
    static TypedAddress loadable(const QString& text, const QString& source);
    // The address boxes' memory of this session (GUI thread): an address
    // read with a password is recalled by the form shown without it, so the
    // user goes back to the page the way it loaded although the box and the
    // stored history never show the password. Held in memory only.
    static void remember(const TypedAddress& read);
    // The address remembered for a shown form (of a local path, the path as
    // typed; blanks around it dropped); else text as given.
    static QString recalled(const QString& text);
    // An address as the editor shows it: without the password of its user
    // information (of a local path, of any typed onto it:
    // KnownSecrets::withoutTypedPasswords), else as given.
    static QString withoutPassword(const QString& address);

    // What an address box and its list show for the address fromBox read:
    // shown() when the text carries a password, else the text as typed,
    // blanks around it dropped; the address is remembered (remember()) so
    // that form recalls it.
    QString listed() const;

private:
    bool empty_ = false;
    bool hasPassword_ = false;
    bool local_ = false;
    bool exact_ = false;
    QUrl url_;
    QString address_;
    QString shown_;
    QString refusal_;
    QString typed_;  // the box's text, for listed()
    QString recall_;  // what shown() recalls: the address, or the path as typed
};
