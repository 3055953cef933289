/*
 * Shows the shared notice through the current Prompter, with OK as its only button.
 */
#include "editor/shell/interim/InterimNotice.h"

#include "platform/prompt/Prompter.h"

namespace InterimNotice {

void show()
{
    prompt::Prompter::current().messageBox(kNotAvailable, prompt::Buttons::OK, prompt::Icon::Information);
}

}  // namespace InterimNotice
