/*
 * Serves the embedded page to a web view over a private URI scheme, answers the page's messages
 * and pushes events into it. A message enters through Signals::on_message, goes to
 * route_page_message with the services built for it, and its answer returns through a
 * PendingReply. Events go the other way: emit queues them under mu_, and drain_events hands them
 * to the page from the main loop once the page has said it is ready. The constructor connects the
 * handlers and starts the load, set_invoke follows, and run then blocks until something quits the
 * loop.
 */
#include "app/window/window_host.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "app/app_info.h"
#include "app/page_bridge.h"
#include "app/window/dialogs.h"
#include "app/window/drops.h"
#include "app/window/web_assets.h"
#include "app/window/window_icon.h"

namespace lumeto::window {

namespace {

// No slash at the end: what follows the origin in a URI is then the path with its leading slash,
// the form in which the asset table stores its keys.
constexpr const char* kOrigin = "lumeto://app";
// Events reach the page in slices so that the window keeps drawing and taking input during a
// burst; the slice is small enough to stay well under a frame.
constexpr size_t kEventsPerSlice = 200;
// Events sent before the page can take them wait for it, up to this many.
constexpr size_t kMaxHeldEvents = 200000;

struct WindowSize {
  int width;
  int height;
};
constexpr WindowSize kPreferredSize{1360, 860};
// The page's layout holds down to this size; a smaller screen still gets a usable window.
constexpr WindowSize kMinimumSize{1024, 640};

// The preferred size, cut to the work area of the screen the window opens on (its primary
// monitor): on a small screen the whole window is on screen. Never below the minimum.
WindowSize opening_size() {
  WindowSize size = kPreferredSize;
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (!monitor && display && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return size;
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  // A work area of 1280x720 gives 1280x720, one of 800x600 gives the minimum 1024x640, and a large
  // one leaves 1360x860. A side reported as zero keeps its preferred length.
  if (area.width > 0) size.width = std::max(kMinimumSize.width, std::min(size.width, area.width));
  if (area.height > 0) size.height = std::max(kMinimumSize.height, std::min(size.height, area.height));
  return size;
}

bool inside_origin(const char* uri) {
  return uri && std::strncmp(uri, kOrigin, std::strlen(kOrigin)) == 0 && uri[std::strlen(kOrigin)] == '/';
}

// One page request awaiting its answer. The answer may come from any thread; WebKit takes it only
// on the main thread, so it is carried there. An answer that never comes still settles the page's
// promise, with an error.
class PendingReply {
 public:
  // Takes its own references to the reply and the context, since the answer may come long after
  // the signal handler that received them has returned.
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* ctx)
      : reply_(webkit_script_message_reply_ref(reply)), ctx_(JSC_CONTEXT(g_object_ref(ctx))) {}
  // Runs when the last copy of the ReplyFn is gone. If answer() was called before, the flag is
  // already set and nothing more is sent.
  ~PendingReply() {
    if (!answered_.exchange(true)) deliver(false, "The command gave no answer");
  }
  // The atomic exchange lets the first caller through and drops later answers, so WebKit gets one
  // answer per request even when threads race.
  void answer(bool ok, std::string text) {
    if (!answered_.exchange(true)) deliver(ok, std::move(text));
  }

 private:
  struct Answer {
    WebKitScriptMessageReply* reply;
    JSCContext* ctx;
    bool ok;
    std::string text;
  };
  static gboolean on_main(gpointer data) {
    auto* a = static_cast<Answer*>(data);
    if (a->ok) {
      JSCValue* v = jsc_value_new_string(a->ctx, a->text.c_str());
      webkit_script_message_reply_return_value(a->reply, v);
      g_object_unref(v);
    } else {
      webkit_script_message_reply_return_error_message(a->reply, a->text.c_str());
    }
    return G_SOURCE_REMOVE;
  }
  // Drops the references that deliver() moved into the Answer. GLib calls it after on_main, in the
  // thread that ran it, so the WebKit objects are also let go on the main thread.
  static void release(gpointer data) {
    auto* a = static_cast<Answer*>(data);
    webkit_script_message_reply_unref(a->reply);
    g_object_unref(a->ctx);
    delete a;
  }
  // Moves both references into the Answer and clears the members, which leaves release() as their
  // one owner. No lock is needed, because only the caller that won the exchange on answered_ gets
  // here.
  void deliver(bool ok, std::string text) {
    auto* a = new Answer{reply_, ctx_, ok, std::move(text)};
    reply_ = nullptr;
    ctx_ = nullptr;
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, on_main, a, release);
  }

  WebKitScriptMessageReply* reply_;
  JSCContext* ctx_;
  std::atomic<bool> answered_{false};
};

void serve_asset(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const web::WebAsset* asset = inside_origin(uri) ? web::find_web_asset(uri + std::strlen(kOrigin)) : nullptr;
  std::optional<std::string> body;
  if (asset) body = web::decompress_asset(*asset);
  if (!body) {
    GError* err = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found: %s", uri);
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  // The body moves to the heap so that the GBytes can point into it without a copy. The free
  // function deletes the string when the last reference goes; the stream holds one, so the unrefs
  // at the end do not cut short a read still under way.
  auto* held = new std::string(std::move(*body));
  GBytes* bytes = g_bytes_new_with_free_func(
      held->data(), held->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, held);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream,
                                                                     static_cast<gint64>(g_bytes_get_size(bytes)));
  // The content type is set without parameters, so "text/html; charset=utf-8" becomes "text/html";
  // the Content-Type header below carries the full value. With no semicolon, find gives npos and
  // the whole string is kept.
  std::string mime(asset->mime.substr(0, asset->mime.find(';')));
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The page's commands travel outside fetch, so it needs to fetch nothing at all.
  soup_message_headers_append(headers, "Content-Security-Policy", web::content_security_policy("").c_str());
  soup_message_headers_append(headers, "Content-Type", std::string(asset->mime).c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// The icon of the window and of its dialogs; should the embedded logo not decode, the window
// manager shows its own.
void set_default_icon() {
  const std::span<const uint8_t> png = window_icon_png();
  // The stream borrows the embedded bytes, hence the null free function; they stay in place for
  // the whole run.
  GInputStream* stream = g_memory_input_stream_new_from_data(png.data(), static_cast<gssize>(png.size()), nullptr);
  if (GdkPixbuf* icon = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr)) {
    gtk_window_set_default_icon(icon);
    g_object_unref(icon);
  }
  g_object_unref(stream);
}

}  // namespace

struct WindowHost::Signals {
  static gboolean on_message(WebKitUserContentManager*, JSCValue* msg, WebKitScriptMessageReply* reply, gpointer self) {
    // Shared because a ReplyFn can be copied: the copies refer to one PendingReply, and its
    // fallback error is sent only when the last of them is destroyed.
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(msg));
    ReplyFn fn = [pending](bool ok, std::string text) { pending->answer(ok, std::move(text)); };
    if (!jsc_value_is_string(msg)) {
      fn(false, "Malformed request from the page");
      return TRUE;
    }
    gchar* text = jsc_value_to_string(msg);
    // The text is freed as soon as this call returns, so whatever is needed for a later answer
    // must be copied out of it before then.
    static_cast<WindowHost*>(self)->on_page_message(text, std::move(fn));
    g_free(text);
    return TRUE;
  }

  // Keeps the view on its own origin. TRUE means the decision has been made here; FALSE leaves it
  // to WebKit's default handling, which covers navigation inside the origin and the other decision
  // types.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (!inside_origin(uri)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
    }
    return FALSE;
  }

  // Returning no widget refuses the new view that a script's window.open asks for.
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    // A new document has no event function until it says it is ready.
    if (event == WEBKIT_LOAD_STARTED) static_cast<WindowHost*>(self)->page_ready_ = false;
  }

  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer self) {
    auto* host = static_cast<WindowHost*>(self);
    host->page_ready_ = false;
    // The window must not stay blank after the page's process died; a page that keeps dying
    // is not retried for ever.
    if (host->web_process_restarts_++ < 3) webkit_web_view_reload(view);
  }

  static void on_destroy(GtkWidget*, gpointer self) {
    auto* host = static_cast<WindowHost*>(self);
    // Clearing the pointers keeps the destructor from destroying the window a second time and
    // makes drain_events stop instead of calling into a dead view.
    host->window_ = nullptr;
    host->view_ = nullptr;
    // The destructor can also bring us here after run() has returned, when there is no main loop
    // left to quit.
    if (gtk_main_level() > 0) gtk_main_quit();
  }

  // GLib runs this from the main loop and not inside the signal handler itself, so calling GTK is
  // allowed. The exit code is left as it was, 0 unless request_exit has set another.
  static gboolean on_quit_signal(gpointer) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
};

WindowHost::WindowHost(const WindowOptions& options) : options_(options) {
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", options_.webview_data_dir.c_str(), "base-cache-directory",
      options_.webview_cache_dir.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_register_uri_scheme(context, "lumeto", serve_asset, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "lumeto");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "lumeto");

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  // Connected before the handler is registered, so that no message can arrive while nobody
  // listens.
  g_signal_connect(ucm, "script-message-with-reply-received::host", G_CALLBACK(Signals::on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "host", nullptr);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, options_.selftest_burst > 0);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", ucm,
                                       "settings", settings, nullptr));
  // The view holds its own references to these three, so the local ones can go.
  g_object_unref(context);
  g_object_unref(ucm);
  g_object_unref(settings);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(Signals::on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(Signals::on_create), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(Signals::on_load_changed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(Signals::on_web_process_terminated), this);
  // Drops go through emit like other events, so they wait for a page that is not ready and keep
  // their place in the queue.
  report_file_drops(GTK_WIDGET(view_), [this](const char* type, const std::vector<std::string>& paths, double x,
                                              double y) { emit(kDragEvent, drag_payload(type, paths, x, y)); });

  set_default_icon();
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), std::string(app_info::kProductName).c_str());
  const WindowSize size = opening_size();
  gtk_window_set_default_size(GTK_WINDOW(window_), size.width, size.height);
  GdkGeometry min{};
  min.min_width = kMinimumSize.width;
  min.min_height = kMinimumSize.height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &min, GDK_HINT_MIN_SIZE);
  gtk_window_set_role(GTK_WINDOW(window_), "main");
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "destroy", G_CALLBACK(Signals::on_destroy), this);
  g_unix_signal_add(SIGTERM, Signals::on_quit_signal, nullptr);
  g_unix_signal_add(SIGINT, Signals::on_quit_signal, nullptr);

  std::string start = kOrigin;
  if (options_.start_page.empty())
    start += web::kStartPage;
  else
    start += options_.start_page;
  // Comes last, when the scheme and the handlers are in place.
  webkit_web_view_load_uri(view_, start.c_str());
}

WindowHost::~WindowHost() {
  // Needed when the loop was quit by a signal or by request_exit, which leave the window standing.
  // If the user closed it, on_destroy has already cleared the pointer.
  if (window_) gtk_widget_destroy(window_);
}

int WindowHost::run() {
  gtk_widget_show_all(window_);
  gtk_window_present(GTK_WINDOW(window_));
  gtk_main();
  return exit_code_;
}

void WindowHost::on_page_message(const char* text, ReplyFn reply) {
  PageServices services;
  services.invoke = invoke_;
  services.open_dialog = [this](json::Value options, ReplyFn r) {
    open_dialog(GTK_WINDOW(window_), options, std::move(r));
  };
  services.ready = [this](ReplyFn r) {
    page_ready();
    r(true, "null");
  };
  // Outside a self-test run the service stays empty.
  if (options_.selftest_burst > 0) {
    services.selftest_burst = [this](uint64_t count, ReplyFn r) {
      // From a thread of its own, as job events come, so the burst also crosses threads.
      std::thread([this, count] { emit_selftest_burst(*this, count); }).detach();
      r(true, "null");
    };
  }
  route_page_message(text, services, std::move(reply));
}

// Restarts delivery of events held back while the page was loading. Without this they would lie in
// the queue until the next emit, since drain_events removes itself when the page is not ready.
void WindowHost::page_ready() {
  page_ready_ = true;
  std::lock_guard lock(mu_);
  if (!events_.empty() && !drain_scheduled_) {
    drain_scheduled_ = true;
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, drain_events, this, nullptr);
  }
}

void WindowHost::emit(std::string_view name, std::string payload_json) {
  std::lock_guard lock(mu_);
  // At the limit the oldest event makes room for the new one, so the queue never grows past
  // 200000. The warning is logged for the first loss only; later ones are just counted.
  if (events_.size() >= kMaxHeldEvents) {
    events_.pop_front();
    if (dropped_events_++ == 0) g_warning("the page takes no events; the oldest are dropped");
  }
  events_.emplace_back(std::string(name), std::move(payload_json));
  // The flag allows one idle source at a time. A second one is not needed, as the running source
  // keeps taking slices until the queue is empty.
  if (!drain_scheduled_) {
    drain_scheduled_ = true;
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, drain_events, this, nullptr);
  }
}

// Sends one slice per turn of the main loop. With 450 events waiting it takes 200, 200 and 50, and
// the third turn finds the queue empty and removes the source.
int WindowHost::drain_events(void* self) {
  auto* host = static_cast<WindowHost*>(self);
  std::deque<std::pair<std::string, std::string>> slice;
  {
    std::lock_guard lock(host->mu_);
    if (!host->page_ready_ || !host->view_) {
      host->drain_scheduled_ = false;  // page_ready() starts again
      return G_SOURCE_REMOVE;
    }
    while (!host->events_.empty() && slice.size() < kEventsPerSlice) {
      slice.push_back(std::move(host->events_.front()));
      host->events_.pop_front();
    }
  }
  // The lock is not held here, so threads calling emit do not wait for WebKit. drain_scheduled_ is
  // still true meanwhile, which keeps them from starting a second source.
  for (auto& [name, payload] : slice) {
    // Name and payload travel as string arguments: nothing of either ever becomes script text.
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    g_variant_dict_insert(&args, "name", "s", name.c_str());
    g_variant_dict_insert(&args, "payload", "s", payload.c_str());
    webkit_web_view_call_async_javascript_function(host->view_, "window.__lumetoEvent(name, payload);", -1,
                                                   g_variant_dict_end(&args), nullptr, nullptr, nullptr, nullptr,
                                                   nullptr);
  }
  // Checking the queue and clearing the flag under one lock closes a gap: an event added just
  // before is seen here, and one added just after finds the flag down and schedules a new drain.
  std::lock_guard lock(host->mu_);
  if (host->events_.empty()) {
    host->drain_scheduled_ = false;
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

// Carries the code to the main thread and stores it before quitting the loop, so run() reads
// exit_code_ on the thread that wrote it and needs no lock.
void WindowHost::request_exit(int code) {
  struct Exit {
    WindowHost* host;
    int code;
  };
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* e = static_cast<Exit*>(data);
        e->host->exit_code_ = e->code;
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      new Exit{this, code}, [](gpointer data) { delete static_cast<Exit*>(data); });
}

}  // namespace lumeto::window
