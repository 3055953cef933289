// The SQL tool window: one shared modeless instance with a toolbar of six
// commands and one query pane per tab. Connecting fills the current pane
// while it has no connection, and opens a new tab otherwise; tabs are never
// removed, and a reopened window starts again at "Query1".
#pragma once

#include <QWidget>
#include <functional>
#include <map>

class QTabWidget;
class SQLEditorMiniForm;

class SQLEditor : public QWidget {
    Q_OBJECT
public:
    // The connection builder step, replaceable so tests can script it.
    using BuilderHook = std::function<QString(QWidget* owner)>;

    explicit SQLEditor(QWidget* owner = nullptr);
    ~SQLEditor() override;

    // Shows the shared window over owner, making it when there is none; a
    // second call raises the same window.
    static SQLEditor* showShared(QWidget* owner);
    static SQLEditor* shared();
    // The start values the next window takes when it loads.
    static void LoadDefaults(const QString& cnStr, const QString& query, bool runNow);

    QString ConnectionString() const;
    QString Query() const;
    SQLEditorMiniForm* CurrentMiniForm() const;

    // Tool ids compared exactly; any other id does nothing.
    void dispatch(const QString& toolId);
    void setBuilderHook(BuilderHook hook) { builder_ = std::move(hook); }
    // The tab's key ("Query" and its number); "" for no tab.
    QString tabKey(int index) const;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    SQLEditorMiniForm* buildTab();
    void Connect();
    void OpenQueryFile();
    void SaveQueryFile();
    void SaveResults(bool textOnly);
    void focusCurrentPane();

    int counter_ = 0;
    std::map<QString, SQLEditorMiniForm*> panes_;
    QTabWidget* tabs_;
    BuilderHook builder_;
};
