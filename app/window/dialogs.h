#pragma once
// The native open dialog the page asks for: files (optionally several, with the page's type
// filters) or one folder. Main thread only; the answer comes later through `reply`: null when the
// user cancels, one path, or a list of paths when several were allowed. Options the page gets wrong
// are answered with an error, never shown.
#include <string>

#include "app/host.h"
#include "core/json/value.h"

typedef struct _GtkWindow GtkWindow;

namespace lumeto::window {

void open_dialog(GtkWindow* parent, const json::Value& options, ReplyFn reply);

}  // namespace lumeto::window
