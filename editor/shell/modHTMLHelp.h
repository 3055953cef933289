// The help command: opens the help window on the page named by the option
// "HelpFilePath". Errors are ignored; a missing option opens nothing.
#pragma once

class HelpViewer;
class QWidget;

namespace modHTMLHelp {

// The window opened, owned by owner (deleted on close); nullptr when nothing opened.
HelpViewer* ShowHelp(QWidget* owner);

}  // namespace modHTMLHelp
