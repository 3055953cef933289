/*
 * Turns a failure into a text report that gains a call-stack line in each method that rethrows it,
 * and at the top level shows, logs and sends that report. rethrowWithFrame and guard make a
 * Failure of the exception in flight and pass it to HandleError, which has ErrorIn capture it and
 * add the frame. The finished text becomes the failure's description, so the next frame up
 * continues from there. The functions share one State, which holds a single failure at a time.
 * Hooks and identity have to be set before the first report that should use them.
 */
#include "errors/ExceptionHandler.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <system_error>

#include <sqlite3.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "platform/paths/Paths.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/MaskPasswords.h"

#pragma GCC visibility push(hidden)

namespace errors {

namespace {

const QString kCrLf = QStringLiteral("\r\n");
const QString kErrorInSource = QStringLiteral("ExceptionHandler.ErrorIn");
const QString kLostDescription = QStringLiteral(
    "ErrorIn: Error information was lost. To fix: call ErrPreserve before doing anything in "
    "error handler.");
// With the template's own signs swapped for this character, a '%' inside a filled-in value cannot
// be taken for a token: a description that reads "%Source%" stays as it is.
const QChar kMarker = QChar(8);  // stands for '%' of the template while tokens are filled

// raisedDescription searches for the text between the first %Descr% and the time, so a change to
// the opening of this template must be made there as well.
const char* const kHeaderTemplate =
    "%Descr% %nl%  Time='%Time%' App='%App%:%Ver%' ADO-version='%ADOVersion%' Computer='%Comp%' "
    "%nl%  PlatformInfo='%PlatformInfo%' %nl%  Active Form='%ActiveForm%' %nl%  Method: "
    "%MethodName% %nl%  Number: %ErrNum% = &H%ErrHex% = vbObjectError %ErrNumRel1% = "
    "ERRMAP_APP_FIRST %ErrNumRel2% %ErrStd%%nl%  Source: %Source% %nl%  Description: "
    "%Descr%%nl%   Additional Info: %ModSpecific% %nl%";

// Decimal numbers parted by '|'. IsLogOnlyError falls back on this list when the option gives
// none.
const char* const kBuiltInLogOnly =
    "40018|40017|40007|35602|32765|20477|3706|3704|3265|3021|1012|1000|606|521|481|462|459|457|"
    "453|440|438|432|429|424|401|384|380|372|339|97|94|91|76|70|62|58|13|11|9|7|6|5|-1221211252|"
    "-1232200485|-1431200389|-1432200389|-1434179551|-1434179684|-1517199985|-1921190095|"
    "-2018190954|-2035119672|-2045619389|-2061179656|-2061179658|-2061179659|-2063179583|"
    "-2068180270|-2069179779|-2125518404|-2138517071|-2147012795|-2147012877|-2147023441|"
    "-2147023673|-2147023782|-2147023836|-2147023838|-2147024579|-2147024714|-2147024726|"
    "-2147024769|-2147024770|-2147024888|-2147024891|-2147198976|-2147199229|-2147199501|"
    "-2147211172|-2147216306|-2147217805|-2147217864|-2147217873|-2147217885|-2147217887|"
    "-2147217897|-2147217904|-2147219669|-2147219758|-2147219784|-2147220270|-2147220440|"
    "-2147221231|-2147221273|-2147221283|-2147221286|-2147221292|-2147221503|-2147221504|"
    "-2147417848|-2147417851|-2147418105|-2147418113|-2147483638";

constexpr qint64 kLogRetryWindowMs = 1000;
constexpr qint64 kLogRetryPauseMs = 200;
// Guards against a clock that never advances; the time window ends the
// retries long before this.
constexpr int kLogRetryMaxAttempts = 64;

// Two failures live here side by side: `current`, which a handler may overwrite at any moment, and
// the captured copy, from which the report is built. ErrPreserve copies the first into the second
// and ErrRestore copies back.
struct State {
    // The runtime's current error: what a handler is working on.
    Failure current;

    // The captured failure; valid while `preserved`, kept afterwards until
    // the next capture.
    bool preserved = false;
    // HandleError, GetReport and IsLogOnlyError read the captured values after ErrorIn has
    // returned, so clearing them together with `preserved` would leave the presentation without
    // number or source.
    qint32 number = 0;
    QString description;
    QString source;
    QString helpFile;
    QString helpContext;  // decimal text
    qint32 lineNumber = 0;
    qint32 lastSystemError = 0;
    Failure::Kind kind = Failure::Kind::Ordinary;  // what it means: no report changes it

    QString report;       // lines end with CR LF
    // Filled by FormatParamValues, then written out and emptied by AddCallStackLine.
    QString valueBlocks;  // "Value Of" blocks of the call-stack line being written

    // True while ErrorIn builds a report; nested reports pass through.
    bool building = false;

    // From here on the fields are configuration; resetState leaves them alone.
    DeliverableIdentity identity;
    std::shared_ptr<IOptionSource> options;
    WebReporter webReporter;
    std::function<QString()> activeWindowName;
    std::function<void(const QString&)> presenter;
    std::function<void()> pointerReset;
    std::function<void()> eventPump;
    Clock* clock = nullptr;  // nullptr: Clock::system()
    QString logFolder;       // empty: paths::dataRoot()
    std::function<QDateTime()> now;
};

State& st()
{
    // Built on first use, so a setter that runs during another file's static initialisation finds
    // it ready.
    static State state;
    return state;
}

// The destructor clears the flag on an exception too. Scopes must not be nested: the flag is no
// counter, so the end of an inner scope would clear it for the outer one. HandleError opens its
// own scope after ErrorIn's has closed.
class BuildingScope {
public:
    BuildingScope() { st().building = true; }
    ~BuildingScope() { st().building = false; }
    BuildingScope(const BuildingScope&) = delete;
    BuildingScope& operator=(const BuildingScope&) = delete;
};

// A text as it may be shown, written or sent: when masking it fails, none
// of it, so a failure never lets a secret through.
QString masked(const QString& text)
{
    try {
        return maskPasswords(text);
    } catch (...) {
        return QStringLiteral("****");
    }
}

// Reads a kernel release such as "6.1.0-18-amd64" as major, minor, patch.
void parseKernelRelease(const QString& release, int* major, int* minor, int* patch)
{
    // Parts that are missing stay 0. "6.1.0-18-amd64" gives 6, 1, 0 and stops at the '-'.
    int numbers[3] = {0, 0, 0};
    int index = 0;
    bool inNumber = false;
    for (QChar c : release) {
        // isDigit also accepts the digits of other scripts; the limit of 128 keeps the subtraction
        // of '0' valid.
        if (c.isDigit() && c.unicode() < 128) {
            if (index < 3) {
                const int digit = c.unicode() - '0';
                // The test is made before the multiplication, so the int cannot overflow. A digit
                // that would push the number past the maximum is left out.
                if (numbers[index] <= (std::numeric_limits<int>::max() - digit) / 10)
                    numbers[index] = numbers[index] * 10 + digit;
            }
            inNumber = true;
        } else if (c == QLatin1Char('.') && inNumber) {
            // A dot counts only straight after a digit, so "6..1" ends at the second dot and gives
            // 6, 0, 0.
            ++index;
            inNumber = false;
            if (index >= 3)
                break;
        } else {
            break;
        }
    }
    *major = numbers[0];
    *minor = numbers[1];
    *patch = numbers[2];
}

QString kernelRelease()
{
    struct utsname names;
    // The empty text of a failed call is later read as version 0.0.0.
    if (uname(&names) != 0)
        return {};
    return QString::fromLocal8Bit(names.release);
}

// The PRETTY_NAME of an os-release file; "" when it has none.
QString prettyNameFrom(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        if (!line.startsWith(QLatin1String("PRETTY_NAME=")))
            continue;
        // 12 is the length of "PRETTY_NAME=". The first such line decides, even when its value is
        // empty.
        QString value = line.mid(12).trimmed();
        // The size test keeps a lone quote from counting as both the opening and the closing one.
        if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\''))
            && value.back() == value.front()) {
            value = value.mid(1, value.size() - 2);
            QString unescaped;
            for (qsizetype i = 0; i < value.size(); ++i) {
                // A backslash is dropped and the character after it kept, so \" becomes a plain
                // quote. A backslash at the very end has nothing to escape and stays.
                if (value[i] == QLatin1Char('\\') && i + 1 < value.size())
                    ++i;
                unescaped += value[i];
            }
            value = unescaped;
        }
        return value;
    }
    return {};
}

QString osPrettyName()
{
    QString name = prettyNameFrom(QStringLiteral("/etc/os-release"));
    // The second file is also tried when the first one exists but yields no name.
    if (name.isEmpty())
        name = prettyNameFrom(QStringLiteral("/usr/lib/os-release"));
    return name;
}

QString logFolder()
{
    const QString& folder = st().logFolder;
    return folder.isEmpty() ? paths::dataRoot() : folder;
}

Clock& clock()
{
    return st().clock ? *st().clock : Clock::system();
}

// False means a short write or an exception. True also covers an empty report and a log that could
// not be opened in time, so it does not prove that something was written.
bool appendReport(const QString& fileName, const QString& report)
{
    try {
        if (report.isEmpty())
            return true;
        // A name with a slash is taken as a full path; a bare one such as "LogFile.txt" goes into
        // the log folder.
        const QString path = fileName.contains(QLatin1Char('/'))
                                 ? fileName
                                 : logFolder() + QLatin1Char('/') + fileName;
        QFile file;
        if (!ExceptionHandler::OpenLogWithRetry(path, file))
            return true;
        // Opening creates a missing file, so this comes after it, but before the first byte of the
        // report is written.
        paths::restrictToOwner(path);
        // A report already ends its last line, so the three extra breaks leave three blank lines
        // before the next entry.
        const QByteArray bytes = (report + kCrLf + kCrLf + kCrLf).toUtf8();
        const bool written = file.write(bytes) == bytes.size();
        file.close();
        return written;
    } catch (...) {
        return false;
    }
}

bool webReportingEnabled()
{
    try {
        if (!st().options)
            return false;
        const Variant value = st().options->getOption(QStringLiteral("EnableWebErrorReporting"));
        // Just a real Boolean true switches web reports on. A text "True", a number, a missing
        // option source or a failure while reading all leave them off.
        return value.type() == Variant::Type::Boolean && value.toBool();
    } catch (...) {
        return false;
    }
}

// Nesting levels the reindent shows; deeper elements stay at this indent,
// so the block grows linearly with the value however deep it nests.
constexpr int kMaxIndentLevels = 32;

// Reindents a quoted XML value text: one element per line, two blanks per
// nesting level up to kMaxIndentLevels. The quotes are dropped.
QString reindentXml(const QString& quoted)
{
    // The caller makes sure that the text starts with a quote and '<' and ends with a quote.
    // <a><b/></a> comes out as three lines: <a>, then <b/> two blanks in, then </a> at the margin.
    const QString inner = quoted.mid(1, quoted.size() - 2);
    QStringList pieces = inner.split(QLatin1Char('<'));
    int depth = 0;
    // Piece 0 is what stands before the first '<' and is empty here. Piece 1 opens the block, so
    // line breaks begin with piece 2.
    for (qsizetype k = 1; k < pieces.size(); ++k) {
        QString& piece = pieces[k];
        int indent;
        // An end tag steps back before its line is written, so it lines up with its start tag; a
        // start tag steps in afterwards, for the lines below it. A piece with "/>" closes itself
        // and leaves the depth unchanged.
        if (piece.startsWith(QLatin1Char('/'))) {
            --depth;
            indent = depth;
        } else {
            indent = depth;
            if (!piece.contains(QLatin1String("/>")))
                ++depth;
        }
        // More end tags than start tags would ask for a negative indent; keep
        // such a line at the margin rather than losing the argument list.
        const QString blanks(qBound(0, indent, kMaxIndentLevels) * 2, QLatin1Char(' '));
        piece = (k >= 2 ? kCrLf : QString()) + blanks + QLatin1Char('<') + piece;
    }
    return pieces.join(QString());
}

}  // namespace

// ---- Capture and frames ----

const Failure& ExceptionHandler::currentFailure() { return st().current; }

void ExceptionHandler::setCurrentFailure(const Failure& failure) { st().current = failure; }

void ExceptionHandler::ErrPreserve()
{
    State& s = st();
    // Number 0 means there is no failure to capture. While one is held, a second call changes
    // nothing, so a failure raised during the report cannot displace the one being reported.
    if (s.current.number() == 0 || s.preserved)
        return;
    s.number = s.current.number();
    s.description = s.current.description();
    s.source = s.current.source();
    s.helpFile = s.current.helpFile();
    s.helpContext = QString::number(s.current.helpContext());
    s.lineNumber = s.current.lineNumber();
    s.lastSystemError = s.current.lastSystemError();
    s.kind = s.current.kind();
    s.preserved = true;
}

// Puts the captured failure back as the current one, with the source and description ErrorIn may
// have changed. Line number and system error code are not carried over. `preserved` stays set;
// clearing it is left to the caller.
void ExceptionHandler::ErrRestore()
{
    State& s = st();
    if (!s.preserved)
        return;
    Failure restored;
    restored.setNumber(s.number);
    restored.setSource(s.source);
    restored.setDescription(s.description);
    restored.setKind(s.kind);
    if (!s.helpContext.isEmpty())
        restored.setHelpContext(s.helpContext.toInt());
    restored.setHelpFile(s.helpFile);
    s.current = restored;
}

bool ExceptionHandler::IsPassThroughError(qint32 number)
{
    // Both ends of the range belong to it. Failures with these numbers travel on unchanged and get
    // no report.
    return number >= kPassThroughFirst && number <= kPassThroughLast;
}

void ExceptionHandler::AddLine(const QString& text)
{
    State& s = st();
    // Tests the captured number, so ErrPreserve must have run before a line is added.
    if (!IsPassThroughError(s.number))
        s.report += text + kCrLf;
}

QString ExceptionHandler::GetReport()
{
    // The whole report passes through the masker here, the one way it
    // reaches the dialog, LogFile.txt and the web report: a secret that
    // stands in a method name, a source or a call-stack line is hidden too.
    const State& s = st();
    if (!s.report.isEmpty())
        return masked(s.report);
    // This source says that the description is already a report text, so it serves when the report
    // itself is empty.
    if (s.source == kErrorInSource)
        return masked(s.current.description());
    return {};
}

// Captures the current failure, adds a frame when kAddFrame is set, and puts the failure back as
// the current one. With kRaiseAgain it throws that failure instead of returning. Without
// kAddFrame, or for a pass-through number, the result is empty and the description stays as it
// was.
QString ExceptionHandler::ErrorIn(const QString& label, const Variant& values, qint32 flags)
{
    State& s = st();
    QString result;
    {
        BuildingScope building;
        // Nothing was captured and nothing is current, as after an exception of unknown type. The
        // failure becomes a general error whose text says that the information was lost.
        if (s.current.number() == 0 && !s.preserved) {
            s.current.setNumber(kGeneralError);
            s.current.setDescription(kLostDescription);
        }
        ErrPreserve();
        if (IsPassThroughError(s.number)) {
            // Without this the report of an earlier failure would be taken for this one's.
            s.report.clear();
        } else if (flags & kAddFrame) {
            const qsizetype open = label.indexOf(QLatin1Char('('));
            const QString methodName = open < 0 ? label : label.left(open);
            QString paramList;
            // The last character is taken to be the closing bracket. "Load(id,name)" has 13
            // characters with the bracket at 4, so 7 characters from position 5 are read:
            // "id,name".
            if (open >= 0 && open + 1 < label.size())
                paramList = label.mid(open + 1, label.size() - open - 2);

            // What the report already holds as a failure's description left
            // here masked; only what this frame adds is masked anew, so a
            // failure passing up many frames costs its text once.
            qsizetype maskedPrefix = 0;
            // The source set further down marks a failure that has already passed through a frame.
            // Its description is the report so far, so the header is written once, by the first
            // frame.
            if (s.source == kErrorInSource) {
                s.report = s.description;
                maskedPrefix = s.report.size();
            } else {
                // Header and system error line are guarded separately, so a failure in either does
                // not cost the call-stack line below.
                try {
                    BuildReportHeader(methodName);
                } catch (...) {
                }
                try {
                    AddApiErrorLine();
                } catch (...) {
                }
            }
            AddCallStackLine(methodName, paramList, values);
            // The report becomes the failure's description, which callers
            // store and show: it leaves here masked.
            s.report = s.report.left(maskedPrefix) + masked(s.report.mid(maskedPrefix));

            // These go into the captured fields because ErrRestore builds the new current failure
            // from them; set after that call, they would not travel with the exception.
            s.source = kErrorInSource;
            s.description = s.report;
            result = s.report;
        }
        // ErrRestore does nothing unless `preserved` is set, so the flag is cleared after it. Left
        // set, it would stop the next failure from being captured.
        ErrRestore();
        s.preserved = false;
    }
    if (flags & kRaiseAgain)
        throw s.current;
    return result;
}

// Has two uses. With reRaise it adds a frame and throws, and nothing is shown or logged. Without
// it the failure ends here: pointer reset, dialog, event pump, log file and web report follow in
// that order, each guarded so that a failing step does not stop the later ones.
void ExceptionHandler::HandleError(const Failure& current, bool reRaise, bool show,
                                   const QString& label, const Variant& values,
                                   const QString& position, const QString& /*further*/)
{
    State& s = st();
    if (s.building) {
        // Reported from inside a report being built (a hook of this copy):
        // the module holds one failure at a time, so this one passes through.
        if (reRaise)
            throw current;
        return;
    }
    s.current = current;
    if (reRaise) {
        ErrorIn(label, values, kRaiseAgain | kAddFrame);
        throw s.current;  // not reached: ErrorIn raises
    }

    try {
        ErrorIn(label, values, kAddFrame);
    } catch (...) {
    }
    // The presentation works on its own copy: a modal dialog runs the event
    // loop, and a failure handled meanwhile replaces the module's state.
    const QString report = GetReport();
    const qint32 number = s.number;
    const QString source = s.source;
    const QString description = s.description;

    try {
        if (s.pointerReset)
            s.pointerReset();
    } catch (...) {
    }
    QString activeForm;
    try {
        if (s.activeWindowName)
            activeForm = s.activeWindowName();
    } catch (...) {
    }
    // Decided before the dialog runs, since it reads the module's state. When the decision itself
    // fails the value stays false, so the report is shown rather than hidden.
    bool logOnly = false;
    try {
        logOnly = IsLogOnlyError();
    } catch (...) {
    }
    // This choice concerns the dialog alone: a failure that is not shown still reaches the log
    // file and the web reporter.
    if (show && !logOnly) {
        try {
            if (s.presenter)
                s.presenter(report);
        } catch (...) {
        }
    }
    try {
        if (s.eventPump)
            s.eventPump();
        else if (QCoreApplication::instance())
            QCoreApplication::processEvents();
    } catch (...) {
    }
    appendReport(QStringLiteral("LogFile.txt"), report);
    try {
        // The reporter may fail inside this copy (the HTTP client reports
        // through it): such a failure must pass through, not replace the
        // report being sent or present itself again.
        BuildingScope building;
        if (s.webReporter && webReportingEnabled()) {
            // For a pass-through failure the description is still the raw text, as no frame has
            // masked it; that is why it is masked here.
            s.webReporter(s.identity.appName, versionText(), activeForm, QString::number(number),
                          source, position, masked(description), QString(), GetPlatformInfo(),
                          report);
        }
    } catch (...) {
    }
}

// Adds one line such as "  Call Stack: Load(id=5) ", filled up with dashes to 100 characters, and
// below it the values too long to stand in the line. A failure in here is swallowed, and the
// report goes on without the line.
void ExceptionHandler::AddCallStackLine(const QString& methodName, const QString& paramList,
                                        const Variant& values)
{
    State& s = st();
    try {
        // Formatting the values also fills the value blocks, so it has to happen before they are
        // looked at below.
        QString line = QStringLiteral("  Call Stack: ") + methodName + QLatin1Char('(')
                       + FormatParamValues(paramList, values) + QLatin1Char(')');
        // Line number 0 stands for unknown and is not written.
        if (s.lineNumber != 0)
            line += QStringLiteral("  at Line ") + QString::number(s.lineNumber);
        line += QLatin1Char(' ');
        AddLine(PadRight(line, QLatin1Char('-'), 100));
        if (!s.valueBlocks.isEmpty()) {
            AddLine(s.valueBlocks);
            s.valueBlocks.clear();
        }
    } catch (...) {
    }
}

// Pairs values with names by position: "id,name" with 5 and "Ann" gives id=5, name='Ann'. Surplus
// values appear without a name and surplus names are dropped. Names are used exactly as split,
// blanks included.
QString ExceptionHandler::FormatParamValues(const QString& paramList, const Variant& values)
{
    State& s = st();
    s.valueBlocks.clear();
    try {
        // A value that is no array counts as a list of one.
        const VariantArray list = values.isArray() ? values.toArray() : VariantArray{values};
        const QStringList names = paramList.split(QLatin1Char(','));
        QString result;
        for (size_t i = 0; i < list.size(); ++i) {
            const QString name = qsizetype(i) < names.size() ? names[qsizetype(i)] : QString();
            QString v = ValueToText(list[i]);
            // The length includes the quotes of a text: 38 characters still fit in the line, 39
            // move to a block below it and leave {Text} in their place.
            if (v.contains(kCrLf) || v.size() > 40) {
                // The second test makes sure of the form reindentXml expects; the closing quote
                // comes from ValueToText.
                if (name.startsWith(QLatin1String("xml")) && v.startsWith(QLatin1String("'<")))
                    v = reindentXml(v);
                v = QStringLiteral("      ") + v;
                v.replace(kCrLf, kCrLf + QStringLiteral("      "));
                if (!s.valueBlocks.isEmpty())
                    s.valueBlocks += kCrLf;
                s.valueBlocks += QStringLiteral("    Value Of ") + name + QLatin1Char(':') + kCrLf + v;
                v = QStringLiteral("{Text}");
            }
            const QString item = name.isEmpty() ? v : name + QLatin1Char('=') + v;
            if (!result.isEmpty())
                result += QStringLiteral(", ");
            result += item;
        }
        return result;
    } catch (...) {
        return {};
    }
}

// Numbers and Booleans appear bare, dates and texts masked and in quotes. Arrays and objects are
// named but not opened, so their contents stay out of the report. A missing argument gives an
// empty text, which reads as "name=" in the line.
QString ExceptionHandler::ValueToText(const Variant& value)
{
    try {
        switch (value.type()) {
        case Variant::Type::Array:
            return QStringLiteral("{Array}");
        case Variant::Type::Empty:
            return QStringLiteral("{Empty}");
        case Variant::Type::Null:
            return QStringLiteral("{Null}");
        case Variant::Type::Missing:
            return {};
        case Variant::Type::Boolean:
        case Variant::Type::Int16:
        case Variant::Type::Int32:
        case Variant::Type::Double:
            return value.toString();
        case Variant::Type::Date:
        case Variant::Type::String:
            return QLatin1Char('\'') + masked(value.toString()) + QLatin1Char('\'');
        case Variant::Type::Object:
            return QLatin1Char('{') + value.typeName() + QLatin1Char('}');
        }
        // Reached by a type that has no case above.
        return QStringLiteral("{?}");
    } catch (...) {
        return QStringLiteral("{?}");
    }
}

// Fills up but never cuts: a text of the full width or longer comes back unchanged.
QString ExceptionHandler::PadRight(const QString& text, QChar fill, qint32 width)
{
    if (text.size() < width)
        return text + QString(width - text.size(), fill);
    return text;
}

// ---- Report header ----

void ExceptionHandler::BuildReportHeader(const QString& methodName)
{
    State& s = st();
    s.report = QString::fromLatin1(kHeaderTemplate);
    // Done before the first value goes in; from here on a '%' in the report belongs to a value.
    s.report.replace(QLatin1Char('%'), kMarker);

    ReplaceToken(QStringLiteral("nl"), kCrLf);
    ReplaceToken(QStringLiteral("MethodName"), methodName);
    ReplaceToken(QStringLiteral("Source"), s.source);
    // Masked before it is inserted, and filled in at both places where the template has it.
    ReplaceToken(QStringLiteral("Descr"), masked(s.description));
    ReplaceToken(QStringLiteral("ErrNum"), QString::number(s.number));
    ReplaceToken(QStringLiteral("Comp"), computerName());
    QString time;
    try {
        const QDateTime now = s.now ? s.now() : QDateTime::currentDateTime();
        time = now.toString(QStringLiteral("MM/dd/yy HH:mm:ss"));
    } catch (...) {
    }
    ReplaceToken(QStringLiteral("Time"), time);
    ReplaceToken(QStringLiteral("App"), s.identity.appName);
    ReplaceToken(QStringLiteral("Ver"), versionText());
    ReplaceToken(QStringLiteral("ADOVersion"), dataAccessVersion());
    ReplaceToken(QStringLiteral("PlatformInfo"), GetPlatformInfo());
    QString activeForm;
    try {
        if (s.activeWindowName)
            activeForm = s.activeWindowName();
    } catch (...) {
    }
    // With no window name the token stays, and the last step below turns it back into the readable
    // '%ActiveForm%'.
    if (!activeForm.isEmpty())
        ReplaceToken(QStringLiteral("ActiveForm"), activeForm);
    // The cast shows a negative number in two's complement: -2147221504 becomes 80040000.
    ReplaceToken(QStringLiteral("ErrHex"),
                 QString::number(quint32(s.number), 16).toUpper());
    // Calculated in 64 bits, because the difference of two 32-bit numbers may not fit in 32.
    ReplaceToken(QStringLiteral("ErrNumRel1"), FormatRelNumber(qint64(s.number) - kObjectErrorBase));
    ReplaceToken(QStringLiteral("ErrNumRel2"), FormatRelNumber(qint64(s.number) - kGeneralError));
    ReplaceToken(QStringLiteral("ErrStd"),
                 s.number == kGeneralError ? QStringLiteral("= ERR_GENERAL") : QString());
    ReplaceToken(QStringLiteral("ModSpecific"), GetModSpecificInfo());

    s.report.replace(kMarker, QLatin1Char('%'));
}

void ExceptionHandler::ReplaceToken(const QString& token, const QString& value)
{
    // Replaces each occurrence of the token and changes nothing when there is none.
    st().report.replace(kMarker + token + kMarker, value);
}

void ExceptionHandler::AddApiErrorLine()
{
    try {
        const qint32 code = st().lastSystemError;
        if (code == 0 || code == 203)
            return;
        AddLine(QStringLiteral("  API Error: (") + QString::number(code) + QStringLiteral(") ")
                + systemMessage(code));
    } catch (...) {
    }
}

QString ExceptionHandler::GetPlatformInfo()
{
    try {
        return platformText(kernelRelease(), osPrettyName());
    } catch (...) {
        return {};
    }
}

// Writes the kernel version into fixed fields: "6.1.0-18-amd64" gives BuildNumber=0 and
// version=6.1, with the distribution's name as CSDVersion. The remaining fields are constants.
QString ExceptionHandler::platformText(const QString& kernelRelease, const QString& prettyName)
{
    int major = 0, minor = 0, patch = 0;
    parseKernelRelease(kernelRelease, &major, &minor, &patch);
    QString csd = prettyName;
    csd.remove(QChar(0));
    return QStringLiteral("PlatformId=0;BuildNumber=%1;version=%2.%3;CSDVersion=%4;"
                          "ServicePackVersion=0.0;SuiteMask=0;ProductType=0;")
        .arg(patch)
        .arg(major)
        .arg(minor)
        .arg(csd);
}

// The sign stands apart so that the header reads as a sum: 5 gives "+ 5", 0 gives "+ 0" and -3
// gives "- 3".
QString ExceptionHandler::FormatRelNumber(qint64 difference)
{
    if (difference >= 0)
        return QStringLiteral("+ ") + QString::number(difference);
    return QStringLiteral("- ") + QString::number(-difference);
}

QString ExceptionHandler::GetModSpecificInfo()
{
    try {
        const auto& hook = st().identity.moduleSpecificInfo;
        // The hook's text is foreign to this module, so it is masked; an unset or failing hook
        // gives an empty text.
        return hook ? masked(hook()) : QString();
    } catch (...) {
        return {};
    }
}

// Breaks between words only, so a word longer than the width stays whole. The count leaves out the
// blanks: at width 10, "aaaa bbbb cccc" breaks before the third word, since 8 + 4 exceeds 10. Each
// word is followed by a blank, the last one too.
QString ExceptionHandler::WrapText(const QString& text, qint16 width)
{
    if (!st().identity.wordWrap)
        return text;
    try {
        const QStringList words = text.split(QLatin1Char(' '));
        QString result;
        QString line;
        qint64 count = 0;
        for (const QString& word : words) {
            if (width < count + word.size()) {
                result += line + kCrLf;
                line.clear();
                count = 0;
            }
            count += word.size();
            line += word + QLatin1Char(' ');
        }
        return result + line;
    } catch (...) {
        return text;
    }
}

QString ExceptionHandler::computerName()
{
    char buffer[256] = {};
    // A name that is too long may come back without a terminator. The last of the 256 bytes is
    // never handed over and stays zero, and strnlen limits the length as well.
    if (gethostname(buffer, 255) != 0)
        return {};
    return QString::fromLocal8Bit(buffer, qsizetype(strnlen(buffer, 255)));
}

// Both versions are asked of the libraries loaded at run time, which may differ from those the
// program was built with.
QString ExceptionHandler::dataAccessVersion()
{
    const char* qt = qVersion();
    const char* sqlite = sqlite3_libversion();
    if (!qt || !sqlite)
        return QStringLiteral("?");
    return QStringLiteral("Qt %1, SQLite %2").arg(QString::fromLatin1(qt), QString::fromLatin1(sqlite));
}

QString ExceptionHandler::systemMessage(qint32 code)
{
    char buffer[512] = {};
    // GNU strerror_r may return a static string instead of filling the buffer.
    const char* text = strerror_r(code, buffer, sizeof buffer);
    QString message = text ? QString::fromLocal8Bit(text) : QString();
    // Line breaks are taken out so that the message stays on its one line of the report.
    message.remove(kCrLf);
    message.remove(QChar(0));
    return message;
}

QString ExceptionHandler::versionText()
{
    const DeliverableIdentity& id = st().identity;
    return QStringLiteral("%1.%2.%3").arg(id.major).arg(id.minor).arg(id.revision);
}

// ---- Presentation ----

QString ExceptionHandler::builtInLogOnlyErrors() { return QString::fromLatin1(kBuiltInLogOnly); }

// Tells whether a failure goes to the log without a dialog. The option's list decides; when it is
// empty or cannot be read, the built-in list is used and written back under the same option, and a
// failed write is ignored.
bool ExceptionHandler::IsLogOnlyError()
{
    State& s = st();
    // The option source may itself fail through this copy of the module and
    // replace the preserved failure: decide on the number held now.
    const QString number = QString::number(s.number);
    QString list;
    try {
        if (s.options) {
            const Variant value = s.options->getOption(QStringLiteral("LogOnlyErrors"));
            if (!value.isEmpty() && !value.isNull() && !value.isMissing())
                list = value.toString();
        }
    } catch (...) {
    }
    if (list.isEmpty()) {
        list = builtInLogOnlyErrors();
        try {
            if (s.options)
                s.options->putOption(QStringLiteral("LogOnlyErrors"), Variant(list), OptionType::Str);
        } catch (...) {
        }
    }
    // Whole entries are compared, so number 5 does not match an entry 58.
    const QStringList pieces = list.split(QLatin1Char('|'));
    return pieces.contains(number);
}

bool ExceptionHandler::AppendToLogFile(const QString& fileName)
{
    return appendReport(fileName, GetReport());
}

// Another process may hold the log for a moment, so opening is tried again after a pause. On
// success the file is left open for appending, and closing it is up to the caller.
bool ExceptionHandler::OpenLogWithRetry(const QString& path, QFile& file)
{
    Clock& c = clock();
    file.setFileName(path);
    const qint64 start = c.now();
    for (int attempt = 0; attempt < kLogRetryMaxAttempts; ++attempt) {
        if (file.open(QIODevice::WriteOnly | QIODevice::Append))
            return true;
        // The limit is tested after a failed attempt. With pauses of 200 ms and attempts that take
        // no time, attempts fall at 0, 200 and so on to 1200 ms: seven in all, as 1000 is not yet
        // over the limit.
        if (c.now() - start > kLogRetryWindowMs)
            return false;
        c.sleepFor(kLogRetryPauseMs);
    }
    return false;
}

// Forgets the failure and its report. Identity, hooks, clock and log folder stay as they were set.
void ExceptionHandler::resetState()
{
    State& s = st();
    s.current = Failure();
    s.preserved = false;
    s.number = 0;
    s.description.clear();
    s.source.clear();
    s.helpFile.clear();
    s.helpContext.clear();
    s.lineNumber = 0;
    s.lastSystemError = 0;
    s.report.clear();
    s.valueBlocks.clear();
    s.building = false;
}

// ---- Configuration ----

void setIdentity(DeliverableIdentity identity) { st().identity = std::move(identity); }
// Refers to the module's own copy, so a later setIdentity changes what the caller sees.
const DeliverableIdentity& identity() { return st().identity; }
void setOptionSource(std::shared_ptr<IOptionSource> source) { st().options = std::move(source); }
void setWebReporter(WebReporter reporter) { st().webReporter = std::move(reporter); }
void setActiveWindowNameProvider(std::function<QString()> provider)
{
    st().activeWindowName = std::move(provider);
}
void setDialogPresenter(std::function<void(const QString&)> presenter)
{
    st().presenter = std::move(presenter);
}
void setPointerReset(std::function<void()> reset) { st().pointerReset = std::move(reset); }
void setEventPump(std::function<void()> pump) { st().eventPump = std::move(pump); }
// The clock is not owned and must outlive its use here; nullptr returns to the system clock.
void setClock(Clock* c) { st().clock = c; }
// An empty folder returns to the data root.
void setLogFolder(const QString& folder) { st().logFolder = folder; }
void setDateTimeSource(std::function<QDateTime()> source) { st().now = std::move(source); }

// ---- The label-and-rethrow idiom ----

Failure currentExceptionAsFailure(const QString& source)
{
    // A bare throw raises the exception being handled again so that its type can be told. Outside
    // a catch block it would end the program. The specific types come first, because the handler
    // for std::exception would catch them too.
    try {
        throw;
    } catch (const Failure& failure) {
        // A Failure keeps its own source and description; the `source` argument serves the other
        // types.
        return failure;
    } catch (const std::bad_alloc&) {
        return Failure::runtime(7, source);
    } catch (const std::out_of_range&) {
        return Failure::runtime(9, source);
    } catch (const std::invalid_argument&) {
        return Failure::runtime(5, source);
    } catch (const std::overflow_error&) {
        return Failure::runtime(6, source);
    } catch (const std::system_error& e) {
        Failure failure(kGeneralError, source, QString::fromLocal8Bit(e.what()));
        // Only in these two categories is the code a system error number. One from another
        // category would get an unrelated system message in the report.
        if (e.code().category() == std::system_category()
            || e.code().category() == std::generic_category())
            failure.setLastSystemError(e.code().value());
        return failure;
    } catch (const std::exception& e) {
        return Failure(kGeneralError, source, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        return Failure();  // number 0: ErrorIn reports the information as lost
    }
}

namespace {

// Cuts the label just as ErrorIn does: "Load(id)" gives "Load", which becomes the source of a
// failure made from a standard exception.
QString methodNameOf(const char* label)
{
    const QString text = QString::fromUtf8(label);
    const qsizetype open = text.indexOf(QLatin1Char('('));
    return open < 0 ? text : text.left(open);
}

}  // namespace

// Gets the original message back out of a description that has become a report: "Disk full \r\n
// Time='..." gives "Disk full". A description without that header is returned whole.
QString raisedDescription(const Failure& failure)
{
    // A frame turns the description into the report, which opens with it
    // followed by the header's first line break and its time.
    static const QString headerAfter = QStringLiteral(" \r\n  Time='");
    const qsizetype cut = failure.description().indexOf(headerAfter);
    return cut < 0 ? failure.description() : failure.description().left(cut);
}

// To be called from a catch block. What leaves is a Failure whatever was caught, with this method
// added to its report, or unchanged when a report is being built at that moment.
void rethrowWithFrame(const char* label, const Variant& values)
{
    const Failure current = currentExceptionAsFailure(methodNameOf(label));
    ExceptionHandler::HandleError(current, true, false, QString::fromUtf8(label), values);
    throw current;  // not reached: HandleError raises when asked to
}

// The end of the line for a failure: it is shown, logged and sent, and nothing is thrown on. Like
// rethrowWithFrame it needs an exception in flight, so it belongs in a catch block.
void reportTopLevel(const char* label, const Variant& values, const QString& position) noexcept
{
    try {
        const Failure current = currentExceptionAsFailure(methodNameOf(label));
        ExceptionHandler::HandleError(current, false, true, QString::fromUtf8(label), values,
                                      position);
    } catch (...) {
    }
}

// Runs fn and lets no exception out, for callers that cannot pass one on. When fn throws, its
// remaining steps are skipped and the caller is not told.
void guard(const char* label, const Variant& values, const std::function<void()>& fn,
           const QString& position) noexcept
{
    try {
        fn();
    } catch (...) {
        reportTopLevel(label, values, position);
    }
}

}  // namespace errors

#pragma GCC visibility pop
