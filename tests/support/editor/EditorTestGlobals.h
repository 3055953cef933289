// The editor's globals as the editor tests start and leave them: the options
// the browser window reads when it opens (templates in the test's folder, the
// given home page, the datapage and field wizards shown, the dataset wizard
// not), fresh globals with the test's property and test-run windows; and on
// leaving, fresh globals again and no test-run catalog left behind.
#pragma once

#include <QString>
#include <memory>

class IPropertyWindows;
class ITestRunWindows;

class EditorTestGlobals {
public:
    static void setUp(const QString& templateFolder, const QString& homePage, std::shared_ptr<IPropertyWindows> props,
                      std::shared_ptr<ITestRunWindows> runs);
    static void tearDown();
};
