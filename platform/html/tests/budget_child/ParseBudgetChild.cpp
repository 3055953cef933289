// A process of its own for the parse budget's tests, started with the
// signal dispositions a test gives it (they survive exec): parses a hostile
// page of 256 KB that gumbo needs many seconds for, at the tests' short
// limit, or at the page's own with --whole-limit, and prints
// "<refused|parsed> <timed|untimed> <processor ns of the parse> <limit ns>".
// The program's log goes where GLENMARROW_HOME says.
#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <optional>

#include "platform/html/HtmlDocument.h"
#include "platform/html/ParseTestSeam.h"
#include "platform/html/tests/BudgetPages.h"
#include "shared/KestrovaShared.h"
#include "tests/support/Growth.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    KestrovaShared::initialise();
    std::optional<html::ScopedParseTimeLimit> shortLimit;
    if (!app.arguments().contains(QStringLiteral("--whole-limit")))
        shortLimit.emplace(htmltest::kRefusalNanos);
    const QByteArray page = htmltest::hostilePage(htmltest::Hostile::AnnotationXmlText, 256 * 1024);
    const qint64 start = testsupport::threadCpuNanos();
    const auto doc = html::HtmlDocument::parse(page, {}, {});
    const qint64 nanos = testsupport::threadCpuNanos() - start;
    const html::ParseCost cost = html::lastParseCost();
    const bool refused = doc->loadResult().failure == html::tooComplexText();
    std::printf("%s %s %lld %lld\n", refused ? "refused" : "parsed", cost.timed ? "timed" : "untimed",
                static_cast<long long>(nanos), static_cast<long long>(cost.limitNanos));
    return 0;
}
