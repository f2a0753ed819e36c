// The application over GTK 3 and WebKitGTK: the web context (the app's scheme, the page's
// files and policy, the website data folders), the window "main" and the event loop.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <system_error>

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/app.hpp"
#include "shell/gtk/gtk_host.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/main_window.hpp"
#include "shell/page_bridge.hpp"
#include "shell/policy.hpp"

namespace marqen::shell {
namespace {

// The test build lets WebKitWebDriver drive the window; the shipped build never does.
#ifdef MARQEN_AUTOMATION
constexpr bool kAutomation = true;
#else
constexpr bool kAutomation = false;
#endif

}  // namespace

// The program's whole state between build and run. The web context calls serve with a pointer to
// this object. It stays at one heap address while App itself is moved, because App holds it
// through a unique_ptr.
struct App::Impl {
  AppContext context;
  WindowConfig window;
  SetupHook setup;
  InvokeHandler handler;
  std::shared_ptr<gtk::GtkHost> host;
  std::optional<AppHandle> app;
  std::string policy;  // the Content-Security-Policy header of every page file
  gtk::GRef<WebKitWebsiteDataManager> data_manager;
  gtk::GRef<WebKitWebContext> web_context;
  std::unique_ptr<gtk::MainWindow> main_window;

  static void serve(WebKitURISchemeRequest* request, gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
};

namespace {

// Ends a request with a GIO error. WebKit takes the error's contents, so the GError is freed right
// after.
void fail_request(WebKitURISchemeRequest* request, GIOErrorEnum code, const std::string& message) {
  GError* error = g_error_new_literal(G_IO_ERROR, code, message.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

}  // namespace

// Serves the page's files from the embedded store: exact path, decoded, with its type and the
// page's policy.
void App::Impl::serve(WebKitURISchemeRequest* request, gpointer self) {
  // The request does not own this object. It lives in the App for as long as the web context can
  // call back.
  const auto& impl = *static_cast<App::Impl*>(self);
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  const auto path = asset_path_of(uri);
  const EmbeddedFile* file = path ? impl.context.assets.find(*path) : nullptr;
  // A URI that asset_path_of rejects and a path missing from the store both end as not found. The
  // lookup is by exact path, so no other file is served in its place.
  if (!file) {
    fail_request(request, G_IO_ERROR_NOT_FOUND, fmt::format("{} not found", uri));
    return;
  }
  auto body = decompress(*file);
  // Corrupt stored bytes end the request with an invalid-data error that names the stored path and
  // gives decompress's text.
  if (!body) {
    fail_request(request, G_IO_ERROR_INVALID_DATA, fmt::format("{}: {}", file->path, body.error()));
    return;
  }
  // The size is read before the body is moved out below. After the move the body's size can no
  // longer be relied on.
  const auto size = static_cast<gint64>(body->size());
  // The decoded text moves to the heap and the GBytes borrows its buffer without copying. The free
  // function deletes the string when the last reference to the bytes goes.
  auto* owned = new std::string(std::move(*body));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  // The memory stream keeps its own reference to the bytes, so dropping this one leaves the stream
  // as the owner.
  g_bytes_unref(bytes);

  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  const std::string type(mime_type_for(file->path));
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  // Every served file carries the same policy, computed once in build from the context.
  soup_message_headers_append(headers, "Content-Security-Policy", impl.policy.c_str());
  // Tells the engine to use the declared Content-Type and not guess one from the bytes.
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// Connected only in the automation build. It hands the driver the product name and the three
// version parts.
void App::Impl::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  auto* impl = static_cast<App::Impl*>(self);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, impl->context.product_name.c_str());
  webkit_application_info_set_version(info, static_cast<guint64>(impl->context.version.major),
                                      static_cast<guint64>(impl->context.version.minor),
                                      static_cast<guint64>(impl->context.version.patch));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  // The driver gets the one window there is; the program opens no other.
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer p) -> WebKitWebView* {
                     auto* i = static_cast<App::Impl*>(p);
                     // Returns null if the driver asks before run has created the window.
                     return i->main_window ? i->main_window->web_view() : nullptr;
                   }),
                   impl);
}

// A moved-from App holds no Impl. Members are destroyed in reverse order, so the window goes
// before the web context it was built on.
App::App(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
App::App(App&&) noexcept = default;
App::~App() = default;

// Steps that need no display come first. A context with no window to create, or with a start page
// outside the store, fails before GTK is touched.
std::expected<App, ShellError> Builder::build(AppContext context) && {
  // The thread that calls build becomes the one that run_on_main and on_main_thread refer to. It
  // must therefore run before anything that posts GTK work.
  gtk::mark_main_thread();
  auto impl = std::make_unique<App::Impl>();
  impl->setup = std::move(setup_);
  impl->handler = std::move(handler_);

  // Takes the first window with create set and ignores the rest. With windows [{create=false},
  // {label "main"}], the window "main" is chosen.
  const WindowConfig* window = nullptr;
  for (const auto& w : context.windows)
    if (w.create) {
      window = &w;
      break;
    }
  if (!window) return std::unexpected(ShellError{"the application context has no window to create"});
  impl->window = *window;
  // The start URL goes through the same mapping the window's first load uses (app_page_uri, then
  // asset_path_of). A page that serve would answer with "not found" fails here instead.
  if (const auto start = asset_path_of(app_page_uri(window->url)); !start || !context.assets.find(*start))
    return std::unexpected(ShellError{fmt::format("the start page {} is not among the embedded files", window->url)});

  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(ShellError{"cannot open the display"});

  impl->host = std::make_shared<gtk::GtkHost>(context.product_name);
  impl->app = AppHandle::create(impl->host, AppInfo{context.identifier, context.product_name, context.version_text});

  // The web view's own storage (localStorage and its caches) lives under the data folder.
  auto data_dir = impl->app->app_data_dir();
  if (!data_dir) return std::unexpected(data_dir.error());
  const auto web_data = *data_dir / "webview" / "data";
  const auto web_cache = *data_dir / "webview" / "cache";
  // Both folders must exist before the data manager is made. create_directories reports no error
  // when they already exist. Any other failure ends build with the folder and the OS message.
  for (const auto& dir : {web_data, web_cache}) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return std::unexpected(ShellError{fmt::format("cannot create {}: {}", dir.string(), ec.message())});
  }

  // The policy is computed before the context moves into impl. The pointer `window` also points
  // into the local context, so it is only used above this move.
  impl->policy = content_security_policy(context);
  impl->context = std::move(context);

  impl->data_manager = gtk::GRef<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
      "base-data-directory", web_data.c_str(), "base-cache-directory", web_cache.c_str(), nullptr));
  impl->web_context = gtk::GRef<WebKitWebContext>::adopt(
      webkit_web_context_new_with_website_data_manager(impl->data_manager.get()));
  WebKitWebContext* web = impl->web_context.get();
  webkit_web_context_set_cache_model(web, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  const std::string scheme(kPageScheme);
  // The handler's data is the Impl pointer, with no destroy function, so WebKit never frees it.
  webkit_web_context_register_uri_scheme(web, scheme.c_str(), &App::Impl::serve, impl.get(), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
  // Secure makes pages of the scheme secure contexts. CORS-enabled lets the page fetch from its
  // own scheme.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

  // A compile-time constant: the shipped build neither allows automation nor connects the handler.
  if (kAutomation) {
    webkit_web_context_set_automation_allowed(web, TRUE);
    g_signal_connect(web, "automation-started", G_CALLBACK(&App::Impl::on_automation_started), impl.get());
  }
  return App(std::move(impl));
}

// The window is created and attached to the host before the setup hook runs. Events emitted from
// setup then have a window, even though the page may not listen yet.
int App::run() && {
  Impl& impl = *impl_;
  impl.main_window = gtk::MainWindow::create(gtk::WindowSetup{
      &impl.context, impl.window, impl.web_context.get(), *impl.app, impl.handler, kAutomation});
  impl.host->attach(impl.main_window.get());
  impl.main_window->open();

  if (impl.setup) {
    AppHandle handle = *impl.app;
    // A failing setup hook prints its error and ends the process with status 1 at once, without
    // entering the main loop.
    if (auto done = impl.setup(handle); !done) {
      std::fputs(fmt::format("Marqen could not start: {}\n", done.error()).c_str(), stderr);
      std::fflush(stderr);
      std::_Exit(1);
    }
  }

  // Returns once on_destroy calls gtk_main_quit.
  gtk_main();
  // Closing the window ends the program. Nothing is torn down: tasks still running (downloads,
  // the self-update) are abandoned with the process, as they would be by any other exit.
  std::fflush(stdout);
  std::fflush(stderr);
  // _Exit skips static destructors and atexit handlers and does not flush stdio, which is why both
  // streams are flushed by hand above.
  std::_Exit(0);
}

}  // namespace marqen::shell
