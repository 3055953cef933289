// Shared set-up of the error module's tests: the test executable's own copy
// of the module with the editor's identity, a fixed header time, a test
// clock, a temporary log folder and recording stand-ins for the option store,
// the dialog and the web reporter.
#pragma once

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QMap>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <stdexcept>

#include "errors/ExceptionHandler.h"
#include "platform/runtime/Clock.h"

namespace errors::test {

inline const QString kCrLf = QStringLiteral("\r\n");

class RecordingOptions : public IOptionSource {
public:
    Variant getOption(const QString& name) override
    {
        ++reads;
        if (unreachable)
            throw std::runtime_error("option store unreachable");
        return values.value(name);
    }
    void putOption(const QString& name, const Variant& value, OptionType type) override
    {
        if (unreachable)
            throw std::runtime_error("option store unreachable");
        ++puts;
        values[name] = value;
        types[name] = type;
    }

    QMap<QString, Variant> values;
    QMap<QString, OptionType> types;
    int reads = 0;
    int puts = 0;
    bool unreachable = false;
};

struct WebCall {
    QStringList texts;  // the ten texts in order
};

class ErrorsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(logDir.isValid());
        ExceptionHandler::resetState();
        setIdentity(DeliverableIdentity{QStringLiteral("Orlenkit"), 1, 2, 3, [] { return QString(); }, true});
        options = std::make_shared<RecordingOptions>();
        setOptionSource(options);
        setDialogPresenter([this](const QString& report) { shown << report; });
        setWebReporter([this](const QString& a, const QString& b, const QString& c, const QString& d,
                              const QString& e, const QString& f, const QString& g, const QString& h,
                              const QString& i, const QString& j) {
            webCalls.push_back(WebCall{{a, b, c, d, e, f, g, h, i, j}});
        });
        setActiveWindowNameProvider({});
        setPointerReset({});
        setEventPump([] {});
        setClock(&clock);
        setLogFolder(logDir.path());
        setDateTimeSource([] { return QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)); });
    }

    void TearDown() override
    {
        ExceptionHandler::resetState();
        setOptionSource({});
        setDialogPresenter({});
        setWebReporter({});
        setActiveWindowNameProvider({});
        setEventPump({});
        setClock(nullptr);
        setLogFolder(QString());
        setDateTimeSource({});
    }

    // One inner frame: reports failure under label and returns what it raises.
    static Failure throughFrame(const Failure& failure, const QString& label,
                                const Variant& values = Variant::missing())
    {
        try {
            ExceptionHandler::HandleError(failure, true, false, label, values);
        } catch (const Failure& raised) {
            return raised;
        }
        ADD_FAILURE() << "HandleError did not raise";
        return {};
    }

    // The editor's top level: reports failure under label and presents it.
    static void atTopLevel(const Failure& failure, const QString& label,
                           const Variant& values = Variant::missing(), const QString& position = {})
    {
        ExceptionHandler::HandleError(failure, false, true, label, values, position);
    }

    static QStringList linesOf(const QString& report) { return report.split(kCrLf); }

    // The report's lines below the nine header lines.
    static QStringList linesAfterHeader(const QString& report) { return linesOf(report).mid(9); }

    // The call-stack line of a one-frame report for label and values.
    static QString callStackLine(const QString& label, const Variant& values)
    {
        const Failure raised = throughFrame(Failure(1234, "Test", "boom"), label, values);
        return linesAfterHeader(raised.description()).value(0);
    }

    static QString padded(const QString& line) { return ExceptionHandler::PadRight(line, '-', 100); }

    QString logPath() const { return logDir.path() + QStringLiteral("/LogFile.txt"); }

    QString logText() const
    {
        QFile file(logPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll());
    }

    QTemporaryDir logDir;
    TestClock clock{1000};
    std::shared_ptr<RecordingOptions> options;
    QStringList shown;
    std::vector<WebCall> webCalls;
};

}  // namespace errors::test
