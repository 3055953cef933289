// The one exception type of the system: a numbered failure with its source,
// description, help file and help context, as every procedure reports and
// raises it. Copyable; thrown and caught by value/reference across the
// deliverables (exported type information).
#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

#include "platform/runtime/Export.h"

class GM_EXPORT Failure : public std::exception {
public:
    // What a failure means where that decides what happens next, set where
    // it is raised and kept through every frame it passes (a report rewrites
    // and masks the description, never this): callers decide from it, never
    // from the words of a description.
    enum class Kind {
        Ordinary,
        CredentialsRefused,   // the server refused a password it was sent: not sent again
        CredentialsWithheld,  // a password is not sent where it was asked for
        CertificateUntrusted, // a secret was not sent over a connection that does not prove its site
        BodyTooLarge,         // the answer passed its size limit
    };

    Failure() = default;
    Failure(qint32 number, QString source, QString description,
            QString helpFile = {}, qint32 helpContext = 0);
    ~Failure() override;

    // A runtime error with the description of the runtime table
    // (runtimeErrorText), e.g. Failure::runtime(9) for "Subscript out of range".
    static Failure runtime(qint32 number, const QString& source = {});

    qint32 number() const { return number_; }
    const QString& source() const { return source_; }
    const QString& description() const { return description_; }
    const QString& helpFile() const { return helpFile_; }
    qint32 helpContext() const { return helpContext_; }
    // Numbered source line where it was raised; always 0 in this system.
    qint32 lineNumber() const { return lineNumber_; }
    // errno-style code left by the failed system call that caused it; 0 when none.
    qint32 lastSystemError() const { return lastSystemError_; }

    void setNumber(qint32 n) { number_ = n; }
    void setSource(const QString& s) { source_ = s; }
    void setDescription(const QString& d);
    void setHelpFile(const QString& f) { helpFile_ = f; }
    void setHelpContext(qint32 c) { helpContext_ = c; }
    void setLineNumber(qint32 n) { lineNumber_ = n; }
    void setLastSystemError(qint32 e) { lastSystemError_ = e; }
    Kind kind() const { return kind_; }
    void setKind(Kind k) { kind_ = k; }
    // The same failure of the kind given (for building it in one expression).
    Failure withKind(Kind k) const
    {
        Failure copy = *this;
        copy.kind_ = k;
        return copy;
    }

    const char* what() const noexcept override;

private:
    qint32 number_ = 0;
    QString source_;
    QString description_;
    QString helpFile_;
    qint32 helpContext_ = 0;
    qint32 lineNumber_ = 0;
    qint32 lastSystemError_ = 0;
    Kind kind_ = Kind::Ordinary;
    QByteArray what_;  // UTF-8 copy of description_, kept for what()
};

// The runtime's message for a runtime error number ("Subscript out of range"
// for 9); "Application-defined or object-defined error" for unknown numbers.
GM_EXPORT QString runtimeErrorText(qint32 number);

// Adds or replaces an entry of the runtime table (for later subsystems that
// own further numbers).
GM_EXPORT void registerRuntimeErrorText(qint32 number, const QString& text);

// Throws Failure::runtime(number, source).
[[noreturn]] GM_EXPORT void raiseRuntime(qint32 number, const QString& source = {});
