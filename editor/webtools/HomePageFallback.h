// The explorer's first navigation: while no top-level page has completed, a
// failed navigation (status other than 200) falls back to the local start
// page, then to the bundled one; after that, or once a page has completed,
// errors are left to the browser. Pure.
#pragma once

#include <QtGlobal>
#include <optional>

class HomePageFallback {
public:
    static constexpr qint32 kLastLevel = 2;
    static constexpr qint32 kAcceptedStatus = 200;

    struct ErrorOutcome {
        bool cancel = false;             // the browser shows no error page
        std::optional<qint32> attempt;   // GoHomePage with this level
        bool operator==(const ErrorOutcome&) const = default;
    };

    ErrorOutcome navigateError(qint32 statusCode);
    // A top-level page completed; true when "ID_Back" is to be enabled.
    bool documentComplete();

    bool isFirstNavigation() const { return first_; }
    qint32 level() const { return level_; }

private:
    bool first_ = true;
    qint32 level_ = 0;
};
