// The moves of the URL-list wizard's three links, decided from the step
// shown and the list source chosen. Pure: the window carries a move out
// (sets the mode, fills the step, shows it, or saves).
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

struct WizardMove {
    enum class Kind { Nothing, Show, Save };
    Kind kind = Kind::Nothing;
    QString step;                // the step to show (Kind::Show)
    std::optional<qint32> mode;  // the list source to set before showing
    bool populate = false;       // the controller fills the step with its defaults first
    bool finishCaption = false;  // the Next link reads "Finish" from now on

    bool operator==(const WizardMove&) const = default;
};

class WizardNavigation {
public:
    // The list sources, as the wizard's mode holds them.
    enum Mode : qint32 { Excel = 0, Manual = 1, Folder = 2, SQL = 3, DPage = 4 };

    // The eight step keys, in the order of the step control.
    static const QStringList& stepKeys();
    // The option buttons of the SelectType step, in the order they are tested.
    static const QStringList& optionOrder();

    // Next (or Finish) on step key; isChosen tells whether an option button is chosen.
    static WizardMove next(const QString& key, const std::function<bool(const QString& option)>& isChosen);
    // Back on step key, with the current mode.
    static WizardMove back(const QString& key, qint32 mode);
    // The step of a list source; "" for a value that names none.
    static QString stepOfMode(qint32 mode);
    // The list source an option button sets; nullopt for another name.
    static std::optional<qint32> modeOfOption(const QString& option);
};
