#pragma once
// The display-free half of the page bridge: the app's origin, the wire form of a page call and
// of its reply, the event listener table and the script that hands an event to the page. The
// GTK backend does the I/O; everything here is pure so it can be tested without a display.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/context.hpp"
#include "shell/error.hpp"
#include "util/json.hpp"

namespace marqen::shell {

// The name of the script message channel the bridge posts to.
inline constexpr std::string_view kBridgeChannel = "marqen";
// Sent to the listeners of a window whenever its size changes.
inline constexpr std::string_view kResizeEvent = "marqen://resize";

// True when `uri` belongs to the app's own origin (kPageOrigin): exactly "marqen://localhost", followed by
// the end, a path, a query or a fragment. "marqen://localhost.evil/", "marqen://localhost:1/"
// and "marqen://user@localhost/" are foreign.
bool is_app_origin_uri(std::string_view uri);

// The asset path of an app-origin address ("/index.html" for marqen://localhost/index.html?x),
// without query or fragment; nothing for a foreign address.
std::optional<std::string> asset_path_of(std::string_view uri);

// The start page address of a window whose configured url is an embedded file name.
std::string app_page_uri(std::string_view url);

// One call as the page posts it: {"cmd": name, "args": object}. Missing or null args are {}.
struct PageCall {
  std::string name;
  Json args = Json::object();
};
std::expected<PageCall, std::string> parse_page_call(std::string_view message);

// The text the page's promise receives: {"ok":true,"value":<json>} or {"ok":false,"error":<json>}.
// `json` is already JSON text (the responder's form).
std::string reply_envelope(bool ok, std::string_view json);

// Desktop notification servers read the body as markup; the body is plain text to us.
std::string escape_notification_markup(std::string_view text);

// Event names: non-empty, letters, digits, '-', '/', ':' and '_'.
bool is_valid_event_name(std::string_view name);

struct EventTarget {
  enum class Kind { Any, Window };
  Kind kind = Kind::Any;
  std::string label;  // for Kind::Window
};
std::expected<EventTarget, std::string> parse_event_target(const Json& value);

// The arguments of "plugin:event|listen" and "plugin:event|unlisten".
struct ListenArgs {
  std::string event;
  EventTarget target;
  std::uint64_t handler = 0;
};
struct UnlistenArgs {
  std::string event;
  std::uint64_t event_id = 0;
};
std::expected<ListenArgs, ShellError> parse_listen_args(const Json& args, std::string_view command);
std::expected<UnlistenArgs, ShellError> parse_unlisten_args(const Json& args, std::string_view command);

// The window a window command names: its "label" argument, or the calling window when absent.
std::expected<std::string, ShellError> window_label_arg(const Json& args, std::string_view command,
                                                        std::string_view calling_window);

// The page's listeners, by event. Used on the main thread only.
class EventListeners {
 public:
  struct Delivery {
    std::uint64_t id;       // listener id, as answered to "listen"
    std::uint64_t handler;  // the page's callback id
    bool operator==(const Delivery&) const = default;
  };

  std::uint64_t add(std::string event, EventTarget target, std::uint64_t handler);
  // False when no such listener exists (unlisten of an unknown id is not an error).
  bool remove(std::string_view event, std::uint64_t id);
  void clear();

  // A broadcast reaches every listener of the event, whatever its target.
  std::vector<Delivery> for_broadcast(std::string_view event) const;
  // An event of one window reaches the listeners of any target and those of that window.
  std::vector<Delivery> for_window(std::string_view event, std::string_view label) const;

 private:
  struct Entry {
    std::string event;
    EventTarget target;
    Delivery delivery;
  };
  std::vector<Entry> entries_;
  std::uint64_t next_id_ = 1;
};

// The script that hands one event to the page's callbacks. `payload_json` must be valid JSON.
std::string event_delivery_script(std::string_view event, const std::vector<EventListeners::Delivery>& to,
                                  std::string_view payload_json);

// The bridge script with the window's label filled in.
std::string bridge_script_for(std::string_view bridge_source, std::string_view window_label);

}  // namespace marqen::shell
