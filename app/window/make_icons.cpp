// Build tool: the desktop entry's icons in the hicolor theme's layout, each size scaled down from the
// logo with GdkPixbuf's best filter, which weighs colour by coverage, so the transparent corners
// leave no fringe. A size above the logo's own is refused: it would only be the logo blown up.
//
//   lumeto-make-icons <logo.png> <output folder> <size>...
// writes <output folder>/<size>x<size>/apps/com.rwbrightel.lumeto.png
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/app_info.h"

namespace {

bool fail(const std::string& what, GError* error) {
  std::fprintf(stderr, "lumeto-make-icons: %s%s%s\n", what.c_str(), error ? ": " : "", error ? error->message : "");
  if (error) g_error_free(error);
  return false;
}

bool write_icon(GdkPixbuf* logo, const std::string& folder, int size) {
  const std::string dir = folder + "/" + std::to_string(size) + "x" + std::to_string(size) + "/apps";
  if (g_mkdir_with_parents(dir.c_str(), 0755) != 0) return fail("cannot make " + dir, nullptr);
  const std::string path = dir + "/" + std::string(lumeto::app_info::kIdentifier) + ".png";
  GdkPixbuf* icon = gdk_pixbuf_scale_simple(logo, size, size, GDK_INTERP_HYPER);
  if (!icon) return fail("cannot scale the logo to " + std::to_string(size), nullptr);
  GError* error = nullptr;
  const bool saved = gdk_pixbuf_save(icon, path.c_str(), "png", &error, nullptr);
  g_object_unref(icon);
  return saved || fail("cannot write " + path, error);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: lumeto-make-icons <logo.png> <output folder> <size>...\n");
    return 2;
  }
  GError* error = nullptr;
  GdkPixbuf* logo = gdk_pixbuf_new_from_file(argv[1], &error);
  if (!logo) {
    fail(std::string("cannot read ") + argv[1], error);
    return 1;
  }
  const int logo_size = gdk_pixbuf_get_width(logo);
  bool ok = gdk_pixbuf_get_height(logo) == logo_size || fail("the logo is not square", nullptr);
  for (int i = 3; ok && i < argc; ++i) {
    char* end = nullptr;
    const long size = std::strtol(argv[i], &end, 10);
    if (*end != '\0' || size < 1 || size > logo_size) {
      ok = fail(std::string("size ") + argv[i] + " is not between 1 and the logo's " + std::to_string(logo_size),
                nullptr);
    } else {
      ok = write_icon(logo, argv[2], static_cast<int>(size));
    }
  }
  g_object_unref(logo);
  return ok ? 0 : 1;
}
