/*
 * Provides the Host services over GTK to callers on any thread. Work that touches GTK is posted
 * with run_on_main. Calls that need an answer (the pickers, and the clipboard when read from a
 * worker) block the worker on a Handoff until a main-thread callback gives it the result. emit
 * checks the event name and the JSON, then broadcasts through the attached MainWindow, and
 * notifications go through libnotify, which is set up lazily under a mutex. URLs and paths go to
 * the platform helpers, and their OS errors become ShellError texts.
 */
#include "shell/gtk/gtk_host.hpp"

#include <condition_variable>
#include <optional>

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <libnotify/notify.h>

#include "platform/open_path.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/main_window.hpp"
#include "shell/page_bridge.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace marqen::shell::gtk {
namespace {

ShellError from_os(const platform::OsError& e) {
  // With no OS code the message is used alone. {"denied", 5} gives "denied (os error 5)".
  if (!e.code) return {e.message};
  return {fmt::format("{} (os error {})", e.message, *e.code)};
}

// A value handed from the main thread to one waiting worker.
template <class T>
class Handoff {
 public:
  void give(T value) {
    {
      std::lock_guard lock(mutex_);
      // The value is stored under the lock and the waiter is woken after the lock is released.
      value_.emplace(std::move(value));
    }
    cv_.notify_one();
  }
  T take() {
    std::unique_lock lock(mutex_);
    // The predicate covers a give that happens before take starts, and spurious wakeups too.
    cv_.wait(lock, [&] { return value_.has_value(); });
    return std::move(*value_);
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::optional<T> value_;
};

using ClipboardText = std::expected<std::string, ShellError>;
using ClipboardDone = std::function<void(ClipboardText)>;

ShellError no_clipboard_text() { return {"the clipboard holds no text"}; }

// One per open dialog, on the heap. It holds the dialog's reference from
// gtk_file_chooser_native_new until the idle callback below frees both.
struct DialogWait {
  std::shared_ptr<Handoff<PickResult>> handoff;
  GtkFileChooserNative* dialog = nullptr;
};

void on_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* wait = static_cast<DialogWait*>(data);
  // The default is an empty optional, so Cancel or closing the dialog means "nothing chosen", not
  // an error. Only an accepted file with no local path is an error.
  PickResult result = std::optional<std::filesystem::path>{};
  if (response == GTK_RESPONSE_ACCEPT) {
    GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog));
    char* path = file ? g_file_get_path(file) : nullptr;
    if (path) result = std::optional<std::filesystem::path>(std::filesystem::path(path));
    else result = std::unexpected(ShellError{"URL is not a valid path"});
    g_free(path);
    if (file) g_object_unref(file);
  }
  // The worker is woken before the cleanup. The handoff is shared, so it lives on even after the
  // worker has returned.
  wait->handoff->give(std::move(result));
  // The dialog is released once its own signal emission is over.
  g_idle_add(
      [](gpointer p) -> gboolean {
        auto* w = static_cast<DialogWait*>(p);
        g_object_unref(w->dialog);
        delete w;
        return G_SOURCE_REMOVE;
      },
      wait);
}

}  // namespace

void request_clipboard_text(ClipboardDone done) {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_request_text(
      clipboard,
      [](GtkClipboard*, const gchar* text, gpointer data) {
        // The boxed callback is deleted after its single call. A null text means the clipboard
        // holds no text.
        std::unique_ptr<ClipboardDone> cb(static_cast<ClipboardDone*>(data));
        if (text) (*cb)(std::string(text));
        else (*cb)(std::unexpected(no_clipboard_text()));
      },
      new ClipboardDone(std::move(done)));
}

GtkHost::GtkHost(std::string app_name) : app_name_(std::move(app_name)) {}

void GtkHost::attach(MainWindow* window) { window_ = window; }

std::expected<void, ShellError> GtkHost::emit(std::string_view event, std::string payload_json) {
  // Bad input fails at once on the caller's thread, and only valid events are queued.
  if (!is_valid_event_name(event))
    return std::unexpected(ShellError{fmt::format("invalid event name {}", json_quote(event))});
  // The payload goes into a script as it is, so it must be JSON and nothing else.
  if (!Json::accept(payload_json))
    return std::unexpected(ShellError{fmt::format("the payload of {} is not JSON", event)});
  // shared_from_this keeps the host alive until the posted work runs. The window is checked there,
  // on the main thread, because attach may not have happened yet.
  run_on_main([self = shared_from_this(), name = std::string(event), payload = std::move(payload_json)] {
    if (self->window_) self->window_->broadcast(name, payload);
  });
  // Success means the event was queued, not delivered.
  return {};
}

void GtkHost::notify(std::string title, std::string body) {
  std::lock_guard lock(notify_mutex_);
  // Initialisation is retried on every call until it succeeds. The lock stays held through
  // showing, so notifications are shown one at a time.
  if (!notify_ready_) notify_ready_ = notify_init(app_name_.c_str());
  if (!notify_ready_) return;
  const std::string safe_title = utf8_lossy(title);
  // Both texts are made valid UTF-8. Only the body is escaped, because notification servers may
  // read markup in the body.
  const std::string safe_body = escape_notification_markup(utf8_lossy(body));
  NotifyNotification* n = notify_notification_new(safe_title.c_str(), safe_body.c_str(), nullptr);
  GError* error = nullptr;
  // Nobody uses the result of showing: a missing notification server is not an error here.
  notify_notification_show(n, &error);
  g_clear_error(&error);
  g_object_unref(n);
}

PickResult GtkHost::pick(bool folder, std::optional<std::filesystem::path> start, std::vector<FileFilter> filters) {
  // Blocking here would deadlock: take would wait for work that only this thread's main loop can
  // run.
  if (on_main_thread())
    return std::unexpected(ShellError{"a native dialog blocks its caller and cannot be run from the main thread"});
  // Only a folder that exists is handed to GTK; without one the dialog opens where it would by
  // itself.
  std::error_code ec;
  // The error_code overload makes a path that cannot be checked count as "no folder" instead of
  // throwing.
  if (start && !std::filesystem::is_directory(*start, ec)) start.reset();
  auto handoff = std::make_shared<Handoff<PickResult>>();
  run_on_main([self = shared_from_this(), handoff, folder, start = std::move(start), filters = std::move(filters)] {
    GtkWindow* parent = self->window_ ? self->window_->gtk_window() : nullptr;
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        nullptr, parent, folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr,
        nullptr);
    // Modal over the main window when one is attached. The parent is null otherwise.
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    if (start) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), start->c_str());
    for (const auto& f : filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, f.name.c_str());
      // Each extension becomes a glob. {"Videos", {"mp4", "mkv"}} matches *.mp4 and *.mkv.
      for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
      gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);  // takes the floating reference
    }
    auto* wait = new DialogWait{handoff, dialog};
    g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), wait);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  });
  // The worker waits here until the dialog answers.
  return handoff->take();
}

PickResult GtkHost::pick_folder(const std::optional<std::filesystem::path>& start) { return pick(true, start, {}); }

PickResult GtkHost::pick_file(std::vector<FileFilter> filters) { return pick(false, std::nullopt, std::move(filters)); }

std::expected<std::string, ShellError> GtkHost::read_clipboard_text() {
  if (on_main_thread()) {
    // On the main thread this waits for the clipboard's answer directly. The text it returns is
    // newly allocated and is freed after copying.
    gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    if (!text) return std::unexpected(no_clipboard_text());
    std::string out(text);
    g_free(text);
    return out;
  }
  auto handoff = std::make_shared<Handoff<ClipboardText>>();
  // From a worker, the asynchronous request is made on the main thread while the worker waits for
  // its answer.
  run_on_main([handoff] { request_clipboard_text([handoff](ClipboardText t) { handoff->give(std::move(t)); }); });
  return handoff->take();
}

std::expected<void, ShellError> GtkHost::open_url(std::string_view url) {
  if (auto r = platform::open_with_default_handler(url); !r) return std::unexpected(from_os(r.error()));
  return {};
}

std::expected<void, ShellError> GtkHost::open_path(const std::filesystem::path& path) {
  if (auto r = platform::open_in_file_manager(path); !r) return std::unexpected(from_os(r.error()));
  return {};
}

}  // namespace marqen::shell::gtk
