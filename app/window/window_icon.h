#pragma once
// The window's icon: the logo the page shows (ui/src/assets/logo-192.png, 192×192 RGBA PNG),
// embedded byte for byte at build time (app/window/window.cmake). The bytes live in the program's
// read-only data for the whole run; any thread may read them.
#include <cstdint>
#include <span>

namespace lumeto::window {

std::span<const uint8_t> window_icon_png();

}  // namespace lumeto::window
