/*
 * Works out wizard moves from the step shown, without keeping any state. The forward path is
 * Welcome, SelectType, one of five list steps, Finish and then Save, and back() walks it the other
 * way. Leaving SelectType yields a mode, which the caller must keep, because back() needs it to
 * return from Finish to the list step that was used.
 */
#include "editor/webtools/WizardNavigation.h"

namespace {

// The five list steps share their moves: Next leads to Finish, Back to SelectType.
bool isListStep(const QString& key)
{
    return key == QLatin1String("Excel") || key == QLatin1String("Folder") || key == QLatin1String("SQL") ||
           key == QLatin1String("Manual") || key == QLatin1String("DPage");
}

WizardMove show(const QString& step)
{
    WizardMove m;
    m.kind = WizardMove::Kind::Show;
    m.step = step;
    return m;
}

}  // namespace

const QStringList& WizardNavigation::stepKeys()
{
    // The wizard window builds its pages in this order and translates between key and page index
    // with it.
    static const QStringList keys{QStringLiteral("Excel"),   QStringLiteral("Folder"),     QStringLiteral("SQL"),
                                  QStringLiteral("Manual"),  QStringLiteral("DPage"),      QStringLiteral("Welcome"),
                                  QStringLiteral("SelectType"), QStringLiteral("Finish")};
    return keys;
}

const QStringList& WizardNavigation::optionOrder()
{
    static const QStringList order{QStringLiteral("optFileList_Manual"), QStringLiteral("optFileList_SQL"),
                                   QStringLiteral("optFileList_DPage"), QStringLiteral("optFileList_Excel"),
                                   QStringLiteral("optFileList_Folder")};
    return order;
}

std::optional<qint32> WizardNavigation::modeOfOption(const QString& option)
{
    if (option == QLatin1String("optFileList_Excel"))
        return Excel;
    if (option == QLatin1String("optFileList_Manual"))
        return Manual;
    if (option == QLatin1String("optFileList_Folder"))
        return Folder;
    if (option == QLatin1String("optFileList_SQL"))
        return SQL;
    if (option == QLatin1String("optFileList_DPage"))
        return DPage;
    return std::nullopt;
}

// Counterpart of modeOfOption(): "optFileList_SQL" gives 3, and 3 gives "SQL".
QString WizardNavigation::stepOfMode(qint32 mode)
{
    switch (mode) {
    case Excel: return QStringLiteral("Excel");
    case Manual: return QStringLiteral("Manual");
    case Folder: return QStringLiteral("Folder");
    case SQL: return QStringLiteral("SQL");
    case DPage: return QStringLiteral("DPage");
    default: return {};
    }
}

// An unknown key gives a Nothing move, and so does SelectType while no option is chosen or
// isChosen is empty.
WizardMove WizardNavigation::next(const QString& key, const std::function<bool(const QString&)>& isChosen)
{
    if (isListStep(key)) {
        WizardMove m = show(QStringLiteral("Finish"));
        m.finishCaption = true;
        return m;
    }
    if (key == QLatin1String("Finish")) {
        WizardMove m;
        m.kind = WizardMove::Kind::Save;
        return m;
    }
    if (key == QLatin1String("Welcome"))
        return show(QStringLiteral("SelectType"));
    if (key == QLatin1String("SelectType")) {
        for (const QString& option : optionOrder()) {
            if (isChosen && isChosen(option)) {
                // The optional holds a value here because modeOfOption() knows the five names in
                // optionOrder(); a name added to one must be added to the other.
                const qint32 mode = *modeOfOption(option);
                WizardMove m = show(stepOfMode(mode));
                m.mode = mode;
                m.populate = true;
                return m;
            }
        }
    }
    return {};
}

WizardMove WizardNavigation::back(const QString& key, qint32 mode)
{
    if (isListStep(key))
        return show(QStringLiteral("SelectType"));
    if (key == QLatin1String("SelectType"))
        return show(QStringLiteral("Welcome"));
    if (key == QLatin1String("Finish")) {
        const QString step = stepOfMode(mode);
        // A mode outside 0 to 4 has no step, so Back on Finish then does nothing.
        if (!step.isEmpty())
            return show(step);
    }
    return {};
}
