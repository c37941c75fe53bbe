#pragma once
// Where a host meets the shell's dispatcher. The window and the end-to-end host both send every
// command through here, so they answer exactly the same commands with the same texts: a name the
// dispatcher does not take is answered "Command NAME not found".
#include "app/app.h"
#include "app/page_bridge.h"

namespace lumeto {

// Commands for `app`, which must outlive every call.
InvokeFn shell_invoke(App& app);

}  // namespace lumeto
