// The error module: every labelled procedure hands its failure here, and the
// module grows one report text per failure as it travels outwards (a header
// written by the innermost frame, then one call-stack line per frame). The
// editor's top level presents the report (dialog, "LogFile.txt", web report).
//
// Each deliverable links its own hidden copy of this module (one state per
// copy, one thread). The state is not re-entrant: a failure reported through
// the same copy while a report is being built passes through untouched.
// A failure crosses into another deliverable as a Failure whose source is
// "ExceptionHandler.ErrorIn" and whose description is the report so far.
#pragma once

#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "errors/DeliverableIdentity.h"
#include "errors/IOptionSource.h"
#include "platform/runtime/Failure.h"
#include "platform/runtime/Variant.h"

class Clock;
class QFile;

#pragma GCC visibility push(hidden)

namespace errors {

// Base of object-defined error numbers ("vbObjectError" in the report).
inline constexpr qint32 kObjectErrorBase = qint32(0x80040000u);
// The module's general error number ("ERRMAP_APP_FIRST"), also used when the
// failure's information was lost.
inline constexpr qint32 kGeneralError = qint32(0x8004144Eu);
// Numbers in [first, last] travel through every frame without a report.
inline constexpr qint32 kPassThroughFirst = qint32(0x80041065u);
inline constexpr qint32 kPassThroughLast = qint32(0x8004144Du);

// Flags of ExceptionHandler::ErrorIn.
inline constexpr qint32 kRaiseAgain = 1;
inline constexpr qint32 kAddFrame = 2;

class ExceptionHandler {
public:
    // The entry of every error handler. current is the failure being handled.
    // reRaise true (every library procedure, the editor's inner procedures):
    // adds this frame and throws the updated failure. reRaise false (the
    // editor's outermost procedures): adds this frame and presents the report;
    // never throws. position is the stage text sent with the web report.
    static void HandleError(const Failure& current, bool reRaise, bool show, const QString& label,
                            const Variant& values, const QString& position = {},
                            const QString& further = {});

    // Adds one frame for the current failure (flags kAddFrame) and throws it
    // again (kRaiseAgain). Returns the report when kAddFrame is set.
    static QString ErrorIn(const QString& label, const Variant& values, qint32 flags);

    // Captures the current failure once; later calls change nothing until
    // ErrorIn has finished.
    static void ErrPreserve();
    // Writes the captured failure back as the current failure (line number and
    // last system error are not written back).
    static void ErrRestore();

    static bool IsPassThroughError(qint32 number);
    static void AddLine(const QString& text);
    static QString GetReport();

    static void AddCallStackLine(const QString& methodName, const QString& paramList,
                                 const Variant& values);
    static QString FormatParamValues(const QString& paramList, const Variant& values);
    static QString ValueToText(const Variant& value);
    static QString PadRight(const QString& text, QChar fill, qint32 width);

    static void BuildReportHeader(const QString& methodName);
    static void ReplaceToken(const QString& token, const QString& value);
    static void AddApiErrorLine();
    static QString GetPlatformInfo();
    static QString FormatRelNumber(qint64 difference);
    static QString GetModSpecificInfo();
    // Word wrap for message boxes; only the editor's copy wraps (identity
    // wordWrap), the libraries' copies return the text unchanged.
    static QString WrapText(const QString& text, qint16 width);

    static bool IsLogOnlyError();
    // Appends the report to the log file; a name containing '/' is a path,
    // any other name lies in the log folder.
    static bool AppendToLogFile(const QString& fileName);
    // Opens path for appending, retrying every 200 ms on the module's clock
    // until more than one second has passed.
    static bool OpenLogWithRetry(const QString& path, QFile& file);

    // The failure the handler is working on (the runtime's current error).
    static const Failure& currentFailure();
    static void setCurrentFailure(const Failure& failure);

    // Pieces of the header, each with its own fallback.
    static QString computerName();                 // "" when unknown
    static QString dataAccessVersion();            // Qt and SQLite versions; "?" when unknown
    static QString systemMessage(qint32 code);     // strerror text without CR LF and NUL
    // The platform text for a kernel release ("6.1.0-18-amd64") and an
    // os-release PRETTY_NAME.
    static QString platformText(const QString& kernelRelease, const QString& prettyName);
    static QString versionText();                  // "major.minor.revision" of this copy

    // The built-in list of log-only numbers, written when the option is empty.
    static QString builtInLogOnlyErrors();

    // Forgets every captured failure and report (tests).
    static void resetState();
};

// ---- Per-deliverable configuration (all optional) ----

void setIdentity(DeliverableIdentity identity);
const DeliverableIdentity& identity();

void setOptionSource(std::shared_ptr<IOptionSource> source);

// The ten texts of the web report, in this order: appName, version,
// activeForm, errNumber, errSource, position, errDescription, userInfo,
// platformInfo, otherInfo. The default does nothing.
using WebReporter = std::function<void(
    const QString& appName, const QString& version, const QString& activeForm,
    const QString& errNumber, const QString& errSource, const QString& position,
    const QString& errDescription, const QString& userInfo, const QString& platformInfo,
    const QString& otherInfo)>;
void setWebReporter(WebReporter reporter);

// Name of the deliverable's active window; "" (or no provider) means none.
void setActiveWindowNameProvider(std::function<QString()> provider);
// Shows a report to the user (the editor installs the error dialog). It
// returns once the dialog is up, or after the user closed a modal one.
void setDialogPresenter(std::function<void(const QString& report)> presenter);
// Puts the application's mouse pointer back to the default.
void setPointerReset(std::function<void()> reset);
// Lets pending events run so the dialog is drawn; default
// QCoreApplication::processEvents().
void setEventPump(std::function<void()> pump);
// Clock of the log-file retry; nullptr restores Clock::system().
void setClock(Clock* clock);
// Folder of "LogFile.txt"; empty restores the default, paths::dataRoot().
void setLogFolder(const QString& folder);
// Local date-time of the report header; empty restores the current time.
void setDateTimeSource(std::function<QDateTime()> source);

// ---- The label-and-rethrow idiom ----

// The current exception (call inside a catch block) as a Failure: a Failure
// as it is; bad_alloc 7, out_of_range 9, invalid_argument 5, overflow_error 6;
// any other standard exception kGeneralError with what(); anything else a
// Failure numbered 0 (its information is lost). source names the catcher.
Failure currentExceptionAsFailure(const QString& source);
// The description a failure was raised with, without the report that the
// frames it passed on its way up wrote after it (as a report shows it:
// masked once a frame was added).
QString raisedDescription(const Failure& failure);

// Inside a catch block: adds this frame and throws the updated Failure.
[[noreturn]] void rethrowWithFrame(const char* label, const Variant& values);
// Inside a catch block at the editor's top level: adds the frame and
// presents the report. Never throws.
void reportTopLevel(const char* label, const Variant& values, const QString& position = {}) noexcept;
// Runs fn; any exception it throws is reported at the top level. Never throws.
void guard(const char* label, const Variant& values, const std::function<void()>& fn,
           const QString& position = {}) noexcept;

// One step whose failure is ignored: whatever it raises is swallowed and the
// caller goes on with its next step. Never throws. Use it per step, never
// around a sequence.
template <class F>
void ignoreFailure(F&& step) noexcept
{
    try {
        std::forward<F>(step)();
    } catch (...) {
    }
}

template <class T>
Variant argValue(T&& value)
{
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<U, bool> || std::is_same_v<U, qint16> || std::is_same_v<U, qint32>) {
        return Variant(value);
    } else if constexpr (std::is_enum_v<U>) {
        return argValue(static_cast<std::underlying_type_t<U>>(value));
    } else if constexpr (std::is_integral_v<U>) {
        if (std::in_range<qint32>(value))
            return Variant(static_cast<qint32>(value));
        return Variant(static_cast<double>(value));
    } else if constexpr (std::is_floating_point_v<U>) {
        return Variant(static_cast<double>(value));
    } else {
        return Variant(std::forward<T>(value));
    }
}

// The argument values of a label: none gives the missing value, one gives the
// value, several give an array. A single array value is wrapped so that it is
// listed as one argument ("{Array}"), not taken for the list of values.
inline Variant argValues() { return Variant::missing(); }

template <class T>
Variant argValues(T&& value)
{
    Variant v = argValue(std::forward<T>(value));
    if (v.isArray())
        return Variant(VariantArray{std::move(v)});
    return v;
}

template <class T1, class T2, class... Rest>
Variant argValues(T1&& a, T2&& b, Rest&&... rest)
{
    return Variant(VariantArray{argValue(std::forward<T1>(a)), argValue(std::forward<T2>(b)),
                                argValue(std::forward<Rest>(rest))...});
}

}  // namespace errors

#pragma GCC visibility pop

// GM_TRY { ... } GM_CATCH("Class.Proc(a,b)", a, b)
// Reports any exception of the block with the label and the argument values
// (read when the failure is caught) and throws the updated Failure.
#define GM_TRY try
#define GM_CATCH(label, ...) \
    catch (...) { ::errors::rethrowWithFrame(label, ::errors::argValues(__VA_ARGS__)); }
// GM_TRY { ... } GM_TOP_CATCH("frmMain.mnuOpen_Click") at the editor's top level.
#define GM_TOP_CATCH(label, ...) \
    catch (...) { ::errors::reportTopLevel(label, ::errors::argValues(__VA_ARGS__)); }
