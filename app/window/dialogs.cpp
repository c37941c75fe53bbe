/*
 * Shows GTK's native file chooser for one request and answers it as JSON. open_dialog turns the
 * options into a chooser and returns as soon as it is shown; the request travels as the signal's
 * data to on_response, which builds the answer from the chosen paths, then lets go of request and
 * dialog.
 */
#include "app/window/dialogs.h"

#include <gtk/gtk.h>

namespace lumeto::window {

namespace {

struct DialogRequest {
  bool multiple = false;
  bool directory = false;
  ReplyFn reply;
};

// GTK's patterns are case-sensitive; pictures come as "JPG" as often as "jpg".
std::string any_case_pattern(const std::string& ext) {
  // "jpg" becomes "*.[jJ][pP][gG]"; pattern characters are escaped, so they match only themselves.
  std::string p = "*.";
  for (unsigned char c : ext) {
    if (std::isalpha(c)) {
      p += '[';
      p += static_cast<char>(std::tolower(c));
      p += static_cast<char>(std::toupper(c));
      p += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
      p += '\\';
      p += static_cast<char>(c);
    } else {
      p += static_cast<char>(c);
    }
  }
  return p;
}

void on_response(GtkNativeDialog* dialog, int response, gpointer data) {
  // Takes back the ownership open_dialog released, so this may run only once per request.
  std::unique_ptr<DialogRequest> req(static_cast<DialogRequest*>(data));
  std::vector<std::string> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* f = files; f; f = f->next) chosen.emplace_back(static_cast<const char*>(f->data));
    g_slist_free_full(files, g_free);
  }
  // The writer puts U+FFFD for bytes of a file name that are not UTF-8.
  json::Writer answer;
  // The request decides the shape, not the count: one file picked with `multiple` set is still a
  // list of one, while a folder is a plain string.
  if (response == GTK_RESPONSE_ACCEPT && req->multiple && !req->directory) {
    answer.begin_array();
    for (const std::string& path : chosen) answer.string(path);
    answer.end_array();
  } else if (!chosen.empty()) {
    answer.string(chosen.front());
  } else {
    answer.null();
  }
  req->reply(true, answer.take());
  // Drops the reference gtk_file_chooser_native_new gave open_dialog, which kept the dialog alive
  // until now.
  g_object_unref(dialog);
}

}  // namespace

void open_dialog(GtkWindow* parent, const json::Value& o, ReplyFn reply) {
  auto flag = [&](const char* key) {
    const json::Value* v = o.find(key);
    return v && v->as_bool();
  };
  if (!o.is_object()) {
    reply(false, "Malformed dialog options");
    return;
  }
  auto req = std::make_unique<DialogRequest>();
  req->multiple = flag("multiple");
  req->directory = flag("directory");
  req->reply = std::move(reply);
  std::string title = req->directory ? "Choose a folder" : "Open";
  if (const json::Value* t = o.find("title"); t && t->is_string()) title = t->as_string();

  std::vector<GtkFileFilter*> filters;
  if (const json::Value* fs = o.find("filters"); fs && !req->directory) {
    for (const json::Value& f : fs->items()) {
      const json::Value* extensions = f.find("extensions");
      // Skipped before the filter is created, so there is nothing to free.
      if (!extensions || !extensions->is_array()) continue;
      GtkFileFilter* filter = gtk_file_filter_new();
      const json::Value* name = f.find("name");
      gtk_file_filter_set_name(filter, name && name->is_string() ? name->as_string().c_str() : "Files");
      for (const json::Value& e : extensions->items()) {
        // An empty extension would give the pattern "*.", which matches only names ending in a
        // dot.
        if (!e.as_string().empty()) gtk_file_filter_add_pattern(filter, any_case_pattern(e.as_string()).c_str());
      }
      filters.push_back(filter);
    }
  }

  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title.c_str(), parent, req->directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
      "_Open", "_Cancel");
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), req->multiple && !req->directory);
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
  // The chooser takes over each filter's floating reference, so none is released here.
  for (GtkFileFilter* f : filters) gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), f);
  // From here on_response owns the request; `req` is null and must not be read again.
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), req.release());
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace lumeto::window
