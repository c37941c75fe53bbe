#pragma once
// Where a host meets the shell: sets the shell up for this host (state, folders, log) and hands
// back the dispatcher the host gives every command to. The window and the end-to-end host both
// start through here, so they answer exactly the same commands.
#include "app/host.h"
#include "app/page_bridge.h"

namespace lumeto {

// Empty when set-up failed; the reason is already on standard error.
InvokeFn start_shell(Host& host);

}  // namespace lumeto
