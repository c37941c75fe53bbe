#include "app/window/drops.h"

#include <gtk/gtk.h>

namespace lumeto::window {

namespace {

struct DropState {
  DropReport report;
  GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
  bool entered = false;
  bool dropping = false;
  bool have_paths = false;
  std::vector<std::string> paths;
  double x = 0, y = 0;
  guint pending_leave = 0;
};

bool carries_files(DropState* s, GdkDragContext* ctx) {
  for (GList* t = gdk_drag_context_list_targets(ctx); t; t = t->next) {
    if (GDK_POINTER_TO_ATOM(t->data) == s->uri_list) return true;
  }
  return false;
}

void reset(DropState* s) {
  s->entered = s->dropping = s->have_paths = false;
  s->paths.clear();
}

gboolean emit_leave(gpointer data) {
  auto* s = static_cast<DropState*>(data);
  s->pending_leave = 0;
  if (s->entered) s->report("leave", {}, s->x, s->y);
  reset(s);
  return G_SOURCE_REMOVE;
}

void cancel_leave(DropState* s) {
  if (s->pending_leave) g_source_remove(s->pending_leave);
  s->pending_leave = 0;
}

// Motion and drop of a drag of files: the drag goes on, wherever a leave seemed to end it.
bool take_up(DropState* s, GdkDragContext* ctx, gint x, gint y) {
  if (!carries_files(s, ctx)) return false;
  cancel_leave(s);
  s->x = x;
  s->y = y;
  return true;
}

gboolean on_motion(GtkWidget* w, GdkDragContext* ctx, gint x, gint y, guint time, gpointer data) {
  auto* s = static_cast<DropState*>(data);
  if (!take_up(s, ctx, x, y)) return FALSE;
  if (!s->entered) {
    s->entered = true;
    gtk_drag_get_data(w, ctx, s->uri_list, time);  // "enter" goes out once the paths are known
  } else if (s->have_paths) {
    s->report("over", s->paths, x, y);
  }
  gdk_drag_status(ctx, GDK_ACTION_COPY, time);
  return TRUE;
}

// GTK sends leave right before every drop as well: wait a turn of the loop to tell the two apart.
void on_leave(GtkWidget*, GdkDragContext*, guint, gpointer data) {
  auto* s = static_cast<DropState*>(data);
  if (s->entered && !s->pending_leave) s->pending_leave = g_idle_add(emit_leave, s);
}

gboolean on_drop(GtkWidget* w, GdkDragContext* ctx, gint x, gint y, guint time, gpointer data) {
  auto* s = static_cast<DropState*>(data);
  if (!take_up(s, ctx, x, y)) return FALSE;
  s->dropping = true;
  s->entered = true;
  gtk_drag_get_data(w, ctx, s->uri_list, time);
  return TRUE;
}

void on_data(GtkWidget* w, GdkDragContext* ctx, gint x, gint y, GtkSelectionData* sel, guint, guint time,
             gpointer data) {
  auto* s = static_cast<DropState*>(data);
  if (gtk_selection_data_get_target(sel) != s->uri_list || !s->entered) return;
  // Ours: the web view must not also act on the files (it would try to open them).
  g_signal_stop_emission_by_name(w, "drag-data-received");
  std::vector<std::string> paths;
  gchar** uris = gtk_selection_data_get_uris(sel);
  for (gchar** u = uris; u && *u; ++u) {
    gchar* path = g_filename_from_uri(*u, nullptr, nullptr);  // only local files have a path
    if (path) paths.emplace_back(path);
    g_free(path);
  }
  g_strfreev(uris);
  if (s->dropping) {
    s->report("drop", paths, s->x, s->y);
    gtk_drag_finish(ctx, TRUE, FALSE, time);
    reset(s);
    return;
  }
  s->paths = std::move(paths);
  s->have_paths = true;
  s->report("enter", s->paths, x, y);
}

void free_state(gpointer data, GClosure*) {
  auto* s = static_cast<DropState*>(data);
  cancel_leave(s);
  delete s;
}

}  // namespace

void report_file_drops(GtkWidget* view, DropReport report) {
  auto* s = new DropState{};
  s->report = std::move(report);
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), s);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), s);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), s);
  g_signal_connect_data(view, "drag-data-received", G_CALLBACK(on_data), s, free_state, GConnectFlags(0));
}

}  // namespace lumeto::window
