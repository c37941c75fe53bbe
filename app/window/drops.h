#pragma once
// Turns files dragged onto the web view into local paths and reports the drag as enter, over,
// leave and drop, instead of letting the web view open them. Drags of anything but files are left
// to the web view. Main thread only; `report` is called on it.
#include <functional>
#include <string>
#include <vector>

typedef struct _GtkWidget GtkWidget;

namespace lumeto::window {

using DropReport = std::function<void(const char* type, const std::vector<std::string>& paths, double x, double y)>;

void report_file_drops(GtkWidget* view, DropReport report);

}  // namespace lumeto::window
