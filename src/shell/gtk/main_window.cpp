/*
 * Builds and drives the one top-level window: a GTK window holding a WebKit view, plus its own
 * resize borders when it has no system frame. Page calls arrive as script messages on the bridge
 * channel, and each call gets a PageReply that answers once, on the main thread. on_page_message
 * parses the call and works out its origin. handle_call then checks the grant and sends the call
 * either to the shell's "plugin:" commands or to the program's handler. Navigation policy keeps
 * the view on the app's origin, and the page's listeners are dropped with each new document. GTK
 * signals track the size, the maximised state and the last primary press, which start_dragging
 * uses.
 */
#include "shell/gtk/main_window.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "shell/grant.hpp"
#include "shell/gtk/gtk_host.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/scripts.hpp"

namespace marqen::shell::gtk {
namespace {

// Width of the invisible borders by which the frameless window is resized, and the size of
// the corner squares that resize in both directions.
constexpr int kBorder = 5;
// Edges leave kCorner pixels free at each end for the corner squares. In an 800-pixel-wide window
// the top edge box is 780 wide and each corner square is 10 by 10.
constexpr int kCorner = 10;

// One page call's way back. The reply object and its script context belong to the main thread;
// the last owner may be a worker, so both are handed back there. A call dropped without an
// answer still settles the page's promise.
class PageReply {
 public:
  // Takes its own references on the reply and the script context, so both outlive the signal
  // handler that delivered them.
  PageReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(GRef<JSCContext>::retain(context)) {}
  PageReply(const PageReply&) = delete;
  PageReply& operator=(const PageReply&) = delete;
  // Runs wherever the last shared owner lets go, which may be a worker; finish moves the work to
  // the main thread.
  ~PageReply() {
    if (reply_) finish(reply_, std::move(context_), reply_envelope(false, json_quote("the command ended without an answer")));
  }

  void send(bool ok, std::string_view json) {
    if (!reply_) return;
    // The exchange nulls reply_, so a later send and the destructor do nothing: each call gets
    // exactly one answer.
    finish(std::exchange(reply_, nullptr), std::move(context_), reply_envelope(ok, json));
  }

 private:
  // The value is returned and the reply's reference is dropped on the main thread. The context's
  // reference goes with the lambda.
  static void finish(WebKitScriptMessageReply* reply, GRef<JSCContext> context, std::string text) {
    run_on_main([reply, context = std::move(context), text = std::move(text)] {
      JSCValue* value = jsc_value_new_string(context.get(), text.c_str());
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
      webkit_script_message_reply_unref(reply);
    });
  }

  WebKitScriptMessageReply* reply_;
  GRef<JSCContext> context_;
};

// The page receives the message as a JSON string.
void reject_with(Responder& responder, const ShellError& error) { responder.reject(Json(error.message)); }

struct BorderShape {
  GdkWindowEdge edge;
  GtkAlign halign, valign;
  int width, height;  // -1: fill that direction
  const char* cursor;
};

// Four corner squares of kCorner by kCorner, and four edges kBorder thick that fill their
// direction.
constexpr std::array<BorderShape, 8> kBorders = {{
    {GDK_WINDOW_EDGE_NORTH_WEST, GTK_ALIGN_START, GTK_ALIGN_START, kCorner, kCorner, "nw-resize"},
    {GDK_WINDOW_EDGE_NORTH, GTK_ALIGN_FILL, GTK_ALIGN_START, -1, kBorder, "n-resize"},
    {GDK_WINDOW_EDGE_NORTH_EAST, GTK_ALIGN_END, GTK_ALIGN_START, kCorner, kCorner, "ne-resize"},
    {GDK_WINDOW_EDGE_WEST, GTK_ALIGN_START, GTK_ALIGN_FILL, kBorder, -1, "w-resize"},
    {GDK_WINDOW_EDGE_EAST, GTK_ALIGN_END, GTK_ALIGN_FILL, kBorder, -1, "e-resize"},
    {GDK_WINDOW_EDGE_SOUTH_WEST, GTK_ALIGN_START, GTK_ALIGN_END, kCorner, kCorner, "sw-resize"},
    {GDK_WINDOW_EDGE_SOUTH, GTK_ALIGN_FILL, GTK_ALIGN_END, -1, kBorder, "s-resize"},
    {GDK_WINDOW_EDGE_SOUTH_EAST, GTK_ALIGN_END, GTK_ALIGN_END, kCorner, kCorner, "se-resize"},
}};

}  // namespace

// The widgets are built only once the object has its final heap address, because every signal
// handler gets `this` as its data.
std::unique_ptr<MainWindow> MainWindow::create(WindowSetup setup) {
  std::unique_ptr<MainWindow> w(new MainWindow(std::move(setup)));
  w->build_window();
  return w;
}

MainWindow::MainWindow(WindowSetup setup) : setup_(std::move(setup)) {}

// Handlers carrying `this` are disconnected first, so destroying the widgets cannot call back into
// this dying object. If the window was already destroyed, on_destroy has nulled window_ and this
// step is skipped.
MainWindow::~MainWindow() {
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
  if (content_) {
    g_signal_handlers_disconnect_by_data(content_, this);
    g_object_unref(content_);
  }
}

void MainWindow::build_window() {
  const WindowConfig& cfg = setup_.config;
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, cfg.title.c_str());
  // The double sizes are truncated: a width of 800.7 becomes 800.
  gtk_window_set_default_size(window_, static_cast<int>(cfg.width), static_cast<int>(cfg.height));
  gtk_window_set_decorated(window_, cfg.decorations);
  gtk_window_set_resizable(window_, cfg.resizable);
  gtk_window_set_deletable(window_, cfg.closable);
  gtk_window_set_focus_on_map(window_, cfg.focus);

  GdkGeometry geometry{};
  int hints = 0;
  // A missing minimum side becomes 0. A missing maximum side becomes G_MAXSHORT, so max_width 1200
  // alone gives a limit of 1200 by 32767.
  if (cfg.min_width || cfg.min_height) {
    geometry.min_width = static_cast<int>(cfg.min_width.value_or(0));
    geometry.min_height = static_cast<int>(cfg.min_height.value_or(0));
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (cfg.max_width || cfg.max_height) {
    geometry.max_width = static_cast<int>(cfg.max_width.value_or(G_MAXSHORT));
    geometry.max_height = static_cast<int>(cfg.max_height.value_or(G_MAXSHORT));
    hints |= GDK_HINT_MAX_SIZE;
  }
  if (hints) gtk_window_set_geometry_hints(window_, nullptr, &geometry, static_cast<GdkWindowHints>(hints));

  const AppContext& ctx = *setup_.context;
  // The icon is used only if the byte count matches exactly; 32 by 32 needs 4096 bytes. The
  // product is computed in size_t. On a mismatch the window keeps its default icon.
  if (ctx.icon_width > 0 && ctx.icon_height > 0 &&
      ctx.icon_rgba.size() == std::size_t{ctx.icon_width} * ctx.icon_height * 4) {
    // Wraps the context's bytes without copying and frees nothing. The pixel data must stay alive
    // as long as the icon, and here it lives in the App's context.
    GdkPixbuf* icon = gdk_pixbuf_new_from_data(ctx.icon_rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                               static_cast<int>(ctx.icon_width), static_cast<int>(ctx.icon_height),
                                               static_cast<int>(ctx.icon_width * 4), nullptr, nullptr);
    gtk_window_set_icon(window_, icon);
    g_object_unref(icon);
  }

  build_web_view();
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view_));
  // A window without the system frame has no edges to resize it by; these are its own.
  if (!cfg.decorations && cfg.resizable) add_resize_borders(GTK_OVERLAY(overlay));
  gtk_container_add(GTK_CONTAINER(window_), overlay);

  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
}

void MainWindow::build_web_view() {
  // Owned by this window and released in the destructor.
  content_ = webkit_user_content_manager_new();
  const std::string channel(kBridgeChannel);
  // With-reply registration gives each message a reply object. WebKit then waits for that reply
  // instead of answering the page itself.
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, channel.c_str(), nullptr);
  // The detailed signal name limits the handler to messages on the bridge channel.
  g_signal_connect(content_, ("script-message-with-reply-received::" + channel).c_str(),
                   G_CALLBACK(on_message_signal), this);

  const std::string bridge = bridge_script_for(scripts::bridge, setup_.config.label);
  const std::string origin_pattern = fmt::format("{}/*", kPageOrigin);
  const char* allow[] = {origin_pattern.c_str(), nullptr};
  // The bridge is injected into the top frame only, at document start, and only for URLs matching
  // the page origin's pattern. Pages of any other origin never receive it.
  WebKitUserScript* script = webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content_, script);
  webkit_user_script_unref(script);

  WebKitSettings* settings = webkit_settings_new();
  g_object_set(settings, "enable-developer-extras", FALSE, "javascript-can-open-windows-automatically", FALSE,
               "allow-file-access-from-file-urls", FALSE, "allow-universal-access-from-file-urls", FALSE,
               "enable-back-forward-navigation-gestures", FALSE, "enable-html5-local-storage", TRUE, nullptr);

  // The view shares the web context that serves the app's scheme and holds the data folders.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", setup_.web_context, "user-content-manager",
                                       content_, "settings", settings, "is-controlled-by-automation",
                                       setup_.automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);

  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  // WebKit asks to close the page only when the page may be closed (the automation session
  // that drives it ends): the window goes with it, and so does the program.
  g_signal_connect_swapped(view_, "close", G_CALLBACK(gtk_window_close), window_);
  // Both press and release are tracked, so start_dragging knows whether a primary button is still
  // down.
  g_signal_connect(view_, "button-press-event", G_CALLBACK(on_view_button), this);
  g_signal_connect(view_, "button-release-event", G_CALLBACK(on_view_button), this);
}

void MainWindow::add_resize_borders(GtkOverlay* overlay) {
  for (const auto& shape : kBorders) {
    GtkWidget* box = gtk_event_box_new();
    gtk_event_box_set_visible_window(GTK_EVENT_BOX(box), FALSE);
    gtk_widget_set_halign(box, shape.halign);
    gtk_widget_set_valign(box, shape.valign);
    // A size of -1 leaves that direction to the FILL alignment.
    gtk_widget_set_size_request(box, shape.width, shape.height);
    if (shape.width < 0) {  // a horizontal edge leaves the corners to the corner squares
      gtk_widget_set_margin_start(box, kCorner);
      gtk_widget_set_margin_end(box, kCorner);
    }
    if (shape.height < 0) {
      gtk_widget_set_margin_top(box, kCorner);
      gtk_widget_set_margin_bottom(box, kCorner);
    }
    gtk_widget_add_events(box, GDK_BUTTON_PRESS_MASK);
    g_object_set_data(G_OBJECT(box), "marqen-edge", GINT_TO_POINTER(static_cast<int>(shape.edge)));
    // The cursor name points into the static kBorders table, so it needs no copy.
    g_object_set_data(G_OBJECT(box), "marqen-cursor", const_cast<char*>(shape.cursor));
    g_signal_connect(box, "button-press-event", G_CALLBACK(on_border_press), this);
    // The overlay gives each child a window of its own size; the cursor shows on it.
    g_signal_connect(box, "realize", G_CALLBACK(+[](GtkWidget* widget, gpointer) {
                       GdkWindow* gdk_window = gtk_widget_get_window(widget);
                       const auto* name = static_cast<const char*>(g_object_get_data(G_OBJECT(widget), "marqen-cursor"));
                       GdkCursor* cursor = gdk_cursor_new_from_name(gdk_window_get_display(gdk_window), name);
                       if (cursor) {
                         gdk_window_set_cursor(gdk_window, cursor);
                         g_object_unref(cursor);
                       }
                     }),
                     nullptr);
    gtk_overlay_add_overlay(overlay, box);
    // Kept so that on_window_state can hide and show them.
    borders_.push_back(box);
  }
}

void MainWindow::open() {
  // The load starts before the window is shown.
  webkit_web_view_load_uri(view_, app_page_uri(setup_.config.url).c_str());
  gtk_widget_show_all(GTK_WIDGET(window_));
  // show_all shows the view and the borders too. A window configured as invisible is hidden again
  // afterwards, so its children stay ready for a later show.
  if (!setup_.config.visible) gtk_widget_hide(GTK_WIDGET(window_));
  if (setup_.config.maximized) gtk_window_maximize(window_);
  if (setup_.config.fullscreen) gtk_window_fullscreen(window_);
  if (setup_.config.focus) gtk_window_present(window_);
  // Keyboard input goes to the page and not to the window itself.
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void MainWindow::broadcast(std::string_view event, std::string_view payload_json) {
  // Reaches listeners of any target. emit_resize reaches only listeners of this window.
  deliver(event, listeners_.for_broadcast(event), payload_json);
}

void MainWindow::deliver(std::string_view event, const std::vector<EventListeners::Delivery>& to,
                         std::string_view payload) {
  // With no listener no script is built. After on_destroy the view is null and nothing runs.
  if (to.empty() || !view_) return;
  // The payload is placed into the script as it is; it must already be JSON, which GtkHost::emit
  // checks and dump_json produces.
  const std::string script = event_delivery_script(event, to, payload);
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void MainWindow::emit_resize() {
  // A resize to 1024 by 768 gives {"width":1024,"height":768}. A change of maximised state alone
  // sends the unchanged size.
  Json payload = {{"width", width_}, {"height", height_}};
  deliver(kResizeEvent, listeners_.for_window(kResizeEvent, label()), dump_json(payload));
}

void MainWindow::toggle_maximize() {
  if (gtk_window_is_maximized(window_)) gtk_window_unmaximize(window_);
  else gtk_window_maximize(window_);
}

void MainWindow::set_borders_visible(bool visible) {
  for (GtkWidget* b : borders_) gtk_widget_set_visible(b, visible);
}

gboolean MainWindow::on_message_signal(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                       gpointer self) {
  static_cast<MainWindow*>(self)->on_page_message(value, reply);
  // TRUE tells WebKit the reply will be given through the kept reply object, even for messages
  // that are rejected at once.
  return TRUE;
}

void MainWindow::on_page_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  // Each copy of the Responder shares this one reply. If the last copy goes without answering, the
  // PageReply destructor settles the page's promise.
  auto pending = std::make_shared<PageReply>(reply, jsc_value_get_context(value));
  Responder responder([pending](bool ok, std::string json) { pending->send(ok, json); });
  if (!jsc_value_is_string(value)) {
    responder.reject(Json("invalid page message: expected text"));
    return;
  }
  char* raw = jsc_value_to_string(value);
  // A null conversion becomes empty text, which parse_page_call rejects like any other bad
  // message.
  auto call = parse_page_call(raw ? std::string_view(raw) : std::string_view());
  g_free(raw);
  if (!call) {
    responder.reject(Json(call.error()));
    return;
  }
  // Only the app's own page may call anything. The view never leaves that origin (see
  // on_decide_policy) and the page may hold no frames, so this is the main frame's origin.
  const char* uri = webkit_web_view_get_uri(view_);
  // A view with no URI counts as a foreign origin.
  const bool local_origin = uri && is_app_origin_uri(uri);
  handle_call(std::move(call->name), std::move(call->args), std::move(responder), local_origin);
}

void MainWindow::handle_call(std::string name, Json args, Responder responder, bool local_origin) {
  // The grant is checked before the name is looked up, so a refused unknown name is reported as
  // refused, not as not found.
  if (check_command(*setup_.context, label(), local_origin, name) != GrantDecision::Allowed) {
    reject_with(responder, command_refused(name));
    return;
  }
  if (name.starts_with("plugin:")) {
    // A "plugin:" name that handle_shell_command does not know is reported as not found.
    if (!handle_shell_command(name, args, responder)) reject_with(responder, command_not_found(name));
    return;
  }
  Invoke call{std::move(name), InvokeBody(std::move(args)), std::move(responder), setup_.app};
  const bool handled = setup_.handler && setup_.handler(call);
  // The replied check keeps a handler that answered but returned false from getting a second
  // answer. A handler that returns true may answer later.
  if (!handled && !call.responder.replied()) reject_with(call.responder, command_not_found(call.name));
}

bool MainWindow::handle_shell_command(const std::string& name, const Json& args, Responder& responder) {
  const auto is = [&](std::string_view n) { return name == n; };
  const bool window_command = is("plugin:window|minimize") || is("plugin:window|toggle_maximize") ||
                              is("plugin:window|close") || is("plugin:window|is_maximized") ||
                              is("plugin:window|start_dragging") || is("plugin:window|internal_toggle_maximize");
  if (window_command) {
    // The args must name this window, which window_label_arg checks. Otherwise the call is
    // rejected and none of the window commands runs.
    if (auto target = window_label_arg(args, name, label()); !target) {
      reject_with(responder, target.error());
      return true;
    }
    const WindowConfig& cfg = setup_.config;
    if (is("plugin:window|is_maximized")) {
      responder.resolve(Json(static_cast<bool>(gtk_window_is_maximized(window_))));
    } else if (is("plugin:window|minimize")) {
      // Resolves even when the window is not minimizable; the call then does nothing.
      if (cfg.minimizable) gtk_window_iconify(window_);
      responder.resolve(nullptr);
    } else if (is("plugin:window|toggle_maximize") || is("plugin:window|internal_toggle_maximize")) {
      // Needs both maximizable and resizable. Otherwise it resolves without doing anything.
      if (cfg.maximizable && cfg.resizable) toggle_maximize();
      responder.resolve(nullptr);
    } else if (is("plugin:window|close")) {
      responder.resolve(nullptr);
      // After the answer has gone out: closing destroys the view that carries it.
      g_idle_add(
          [](gpointer w) -> gboolean {
            gtk_window_close(GTK_WINDOW(w));
            return G_SOURCE_REMOVE;
          },
          window_);
    } else {  // start_dragging
      // Uses the last primary press. The press is cleared on release and after one drag, so one
      // press starts at most one drag, and a call after release fails.
      if (!press_.down) {
        reject_with(responder, ShellError{"no pointer press to move the window with"});
        return true;
      }
      gtk_window_begin_move_drag(window_, static_cast<gint>(press_.button), press_.x_root, press_.y_root,
                                 press_.time);
      press_.down = false;
      responder.resolve(nullptr);
    }
    return true;
  }
  if (is("plugin:clipboard-manager|read_text")) {
    // Answered later, from the clipboard callback on the main thread. The Responder is copied into
    // the callback, so the call stays open until then.
    request_clipboard_text([responder](std::expected<std::string, ShellError> text) mutable {
      if (text) responder.resolve(Json(*text));
      else reject_with(responder, text.error());
    });
    return true;
  }
  if (is("plugin:event|listen")) {
    auto parsed = parse_listen_args(args, name);
    if (!parsed) {
      reject_with(responder, parsed.error());
      return true;
    }
    // Resolves with the value that add returns for the new listener.
    responder.resolve(Json(listeners_.add(std::move(parsed->event), std::move(parsed->target), parsed->handler)));
    return true;
  }
  if (is("plugin:event|unlisten")) {
    auto parsed = parse_unlisten_args(args, name);
    if (!parsed) {
      reject_with(responder, parsed.error());
      return true;
    }
    listeners_.remove(parsed->event, parsed->event_id);
    responder.resolve(nullptr);
    return true;
  }
  // false lets handle_call report the name as not found.
  return false;
}

gboolean MainWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                      gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      // Links, form posts, dropped links and files, scripted navigations: the view stays on the
      // app's own origin, in the main frame and in every frame.
      auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      // Navigations of every frame pass through here. Anything outside the app's origin is
      // dropped, not opened elsewhere.
      if (uri && is_app_origin_uri(uri)) webkit_policy_decision_use(decision);
      else webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    // Requests for new windows are dropped here, and on_create also returns no view.
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      // Anything the view cannot show would become a download: refused.
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      // A type the view cannot show would start a download, so it is ignored.
      if (webkit_response_policy_decision_is_mime_type_supported(response)) webkit_policy_decision_use(decision);
      else webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    // Any other decision type is ignored.
    default:
      webkit_policy_decision_ignore(decision);
      return TRUE;
  }
}

GtkWidget* MainWindow::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void MainWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  // A new document has none of the old one's callbacks.
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<MainWindow*>(self)->listeners_.clear();
}

gboolean MainWindow::on_view_button(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto& press = static_cast<MainWindow*>(self)->press_;
  if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY) {
    // Root coordinates are truncated to int. The event time is kept for begin_move_drag.
    press = {true, event->button, static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time};
  } else if (event->type == GDK_BUTTON_RELEASE && event->button == GDK_BUTTON_PRIMARY) {
    press.down = false;
  }
  return FALSE;  // the page sees every press
}

gboolean MainWindow::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self) {
  auto* w = static_cast<MainWindow*>(self);
  // configure-event also fires on moves. Only a size change is sent to the page.
  if (event->width != w->width_ || event->height != w->height_) {
    w->width_ = event->width;
    w->height_ = event->height;
    w->emit_resize();
  }
  // FALSE lets GTK's own handling go on.
  return FALSE;
}

gboolean MainWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  auto* w = static_cast<MainWindow*>(self);
  const auto state = event->new_window_state;
  // The resize borders are hidden while the window is maximised or fullscreen.
  w->set_borders_visible(!(state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)));
  const bool maximized = (state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  // A window manager may maximise without a size change the page would see.
  if (maximized != w->maximized_) {
    w->maximized_ = maximized;
    w->emit_resize();
  }
  return FALSE;
}

gboolean MainWindow::on_border_press(GtkWidget* border, GdkEventButton* event, gpointer self) {
  // Only a primary press starts a resize. Other buttons pass on.
  if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY) return FALSE;
  auto* w = static_cast<MainWindow*>(self);
  const auto edge = static_cast<GdkWindowEdge>(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(border), "marqen-edge")));
  gtk_window_begin_resize_drag(w->window_, edge, static_cast<gint>(event->button), static_cast<gint>(event->x_root),
                               static_cast<gint>(event->y_root), event->time);
  // TRUE keeps the press from reaching the view beneath.
  return TRUE;
}

void MainWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* w = static_cast<MainWindow*>(self);
  // Nulling both keeps the destructor and deliver from touching destroyed widgets.
  w->window_ = nullptr;
  w->view_ = nullptr;
  // Ends gtk_main in App::run, which then exits the process.
  gtk_main_quit();
}

}  // namespace marqen::shell::gtk
