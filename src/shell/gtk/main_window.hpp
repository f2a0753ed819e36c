#pragma once
// One window of the shell: a frameless GTK window with resize borders around a WebKit web
// view that shows the app's own page, the bridge between the two, and the shell commands of
// the page. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/app_handle.hpp"
#include "shell/context.hpp"
#include "shell/invoke.hpp"
#include "shell/page_bridge.hpp"
#include "util/json.hpp"

namespace marqen::shell::gtk {

struct WindowSetup {
  const AppContext* context = nullptr;  // outlives the window
  WindowConfig config;
  WebKitWebContext* web_context = nullptr;
  AppHandle app;
  InvokeHandler handler;
  bool automation = false;  // the web view may be driven by WebDriver
};

class MainWindow {
 public:
  static std::unique_ptr<MainWindow> create(WindowSetup setup);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Starts loading the start page and shows the window.
  void open();

  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* web_view() const { return view_; }
  const std::string& label() const { return setup_.config.label; }

  // Delivers a broadcast event to every page listener of it.
  void broadcast(std::string_view event, std::string_view payload_json);

 private:
  explicit MainWindow(WindowSetup setup);
  void build_window();
  void build_web_view();
  void add_resize_borders(GtkOverlay* overlay);

  void on_page_message(JSCValue* value, WebKitScriptMessageReply* reply);
  void handle_call(std::string name, Json args, Responder responder, bool local_origin);
  bool handle_shell_command(const std::string& name, const Json& args, Responder& responder);
  void deliver(std::string_view event, const std::vector<EventListeners::Delivery>& to, std::string_view payload);
  void emit_resize();
  void toggle_maximize();
  void set_borders_visible(bool visible);

  static gboolean on_message_signal(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_view_button(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static gboolean on_border_press(GtkWidget* border, GdkEventButton* event, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);

  WindowSetup setup_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  std::vector<GtkWidget*> borders_;
  EventListeners listeners_;

  // The last primary press on the page, which a move of the window starts from.
  struct Press {
    bool down = false;
    guint button = 0;
    gint x_root = 0, y_root = 0;
    guint32 time = 0;
  } press_;
  int width_ = 0, height_ = 0;
  bool maximized_ = false;
};

}  // namespace marqen::shell::gtk
