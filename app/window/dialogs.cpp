#include "app/window/dialogs.h"

#include <gtk/gtk.h>

#include <nlohmann/json.hpp>

namespace lumeto::window {

namespace {

using Json = nlohmann::json;

struct DialogRequest {
  bool multiple = false;
  bool directory = false;
  ReplyFn reply;
};

// GTK's patterns are case-sensitive; pictures come as "JPG" as often as "jpg".
std::string any_case_pattern(const std::string& ext) {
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
  std::unique_ptr<DialogRequest> req(static_cast<DialogRequest*>(data));
  Json answer = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    Json list = Json::array();
    for (GSList* f = files; f; f = f->next) {
      list.push_back(static_cast<const char*>(f->data));
    }
    g_slist_free_full(files, g_free);
    if (req->multiple && !req->directory) {
      answer = list;
    } else if (!list.empty()) {
      answer = list[0];
    }
  }
  req->reply(true, answer.dump(-1, ' ', false, Json::error_handler_t::replace));
  g_object_unref(dialog);
}

}  // namespace

void open_dialog(GtkWindow* parent, const std::string& options_json, ReplyFn reply) {
  Json o = Json::parse(options_json, nullptr, false);
  auto flag = [&](const char* key) {
    auto it = o.find(key);
    return it != o.end() && it->is_boolean() && it->get<bool>();
  };
  if (o.is_discarded() || !o.is_object()) {
    reply(false, "Malformed dialog options");
    return;
  }
  auto req = std::make_unique<DialogRequest>();
  req->multiple = flag("multiple");
  req->directory = flag("directory");
  req->reply = std::move(reply);
  std::string title = req->directory ? "Choose a folder" : "Open";
  if (auto t = o.find("title"); t != o.end() && t->is_string()) title = t->get<std::string>();

  std::vector<GtkFileFilter*> filters;
  if (auto fs = o.find("filters"); fs != o.end() && fs->is_array() && !req->directory) {
    for (const auto& f : *fs) {
      if (!f.is_object() || !f.contains("extensions") || !f["extensions"].is_array()) continue;
      GtkFileFilter* filter = gtk_file_filter_new();
      std::string name = f.contains("name") && f["name"].is_string() ? f["name"].get<std::string>() : "Files";
      gtk_file_filter_set_name(filter, name.c_str());
      for (const auto& e : f["extensions"]) {
        if (e.is_string() && !e.get<std::string>().empty()) {
          gtk_file_filter_add_pattern(filter, any_case_pattern(e.get<std::string>()).c_str());
        }
      }
      filters.push_back(filter);
    }
  }

  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title.c_str(), parent,
      req->directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel");
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), req->multiple && !req->directory);
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
  for (GtkFileFilter* f : filters) gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), f);
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), req.release());
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace lumeto::window
