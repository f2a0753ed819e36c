/*
 * Implements the display-free bridge helpers: app-origin address checks, parsing of page calls and
 * their reply envelope, argument parsing for the event and window commands, the listener table,
 * and the scripts handed to the page. Parsers return either a plain message or a ShellError from
 * invalid_args that names the key and the command. The listen and unlisten parsers are built from
 * the event_name_arg and id_arg helpers in the anonymous namespace. Listeners are kept in
 * insertion order, so delivery lists follow registration order.
 */
#include "shell/page_bridge.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace marqen::shell {
namespace {

// The largest integer a page number holds exactly.
constexpr std::uint64_t kMaxSafeInteger = (std::uint64_t{1} << 53) - 1;

// Accepts only non-negative integers up to 2^53−1 = 9007199254740991. Both the unsigned and the
// signed integer branches are checked because either storage may hold the number. -1 fails on n >=
// 0, 2^53 fails the bound, and fractions or strings reach nullopt.
std::optional<std::uint64_t> as_id(const Json& v) {
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    if (n <= kMaxSafeInteger) return n;
  } else if (v.is_number_integer()) {
    const auto n = v.get<std::int64_t>();
    if (n >= 0 && static_cast<std::uint64_t>(n) <= kMaxSafeInteger) return static_cast<std::uint64_t>(n);
  }
  return std::nullopt;
}

// Names the kind of a bad value inside error messages. Both integer storages read "an integer",
// and the default covers the remaining value types.
std::string_view json_kind(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "a boolean";
    case Json::value_t::string: return "a string";
    case Json::value_t::array: return "an array";
    case Json::value_t::object: return "an object";
    case Json::value_t::number_float: return "a fraction";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "an integer";
    default: return "a value";
  }
}

// A missing key and a non-string value get separate messages, so {"event": 5} reports "expected a
// string, got an integer". Only a string is then checked against the character rule.
std::expected<std::string, ShellError> event_name_arg(const Json& args, std::string_view command) {
  const auto it = args.find("event");
  if (it == args.end() || !it->is_string())
    return std::unexpected(invalid_args("event", command,
                                        it == args.end() ? "missing required key event"
                                                         : fmt::format("expected a string, got {}", json_kind(*it))));
  auto name = it->get<std::string>();
  if (!is_valid_event_name(name))
    return std::unexpected(invalid_args(
        "event", command,
        "event names may only hold letters, digits and the characters -, /, : and _"));
  return name;
}

// Any present value that as_id rejects, including a fraction such as 1.5 or a negative number,
// reports "expected an unsigned integer".
std::expected<std::uint64_t, ShellError> id_arg(const Json& args, std::string_view key, std::string_view command) {
  const auto it = args.find(key);
  if (it == args.end()) return std::unexpected(invalid_args(key, command, fmt::format("missing required key {}", key)));
  if (auto id = as_id(*it)) return *id;
  return std::unexpected(invalid_args(key, command, fmt::format("expected an unsigned integer, got {}", json_kind(*it))));
}

}  // namespace

bool is_app_origin_uri(std::string_view uri) {
  if (!uri.starts_with(kPageOrigin)) return false;
  const auto rest = uri.substr(kPageOrigin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

std::optional<std::string> asset_path_of(std::string_view uri) {
  if (!is_app_origin_uri(uri)) return std::nullopt;
  auto rest = uri.substr(kPageOrigin.size());
  // Cuts at the first '?' or '#'. When neither is present, npos keeps the whole rest.
  rest = rest.substr(0, rest.find_first_of("?#"));
  // The bare origin, or the origin followed directly by '?' or '#', maps to the root path.
  if (rest.empty()) return std::string("/");
  return std::string(rest);
}

std::string app_page_uri(std::string_view url) {
  while (url.starts_with('/')) url.remove_prefix(1);
  return fmt::format("{}/{}", kPageOrigin, url);
}

std::expected<PageCall, std::string> parse_page_call(std::string_view message) {
  // Parses without exceptions, so malformed text comes back as a discarded value instead of
  // throwing.
  Json parsed = Json::parse(message, nullptr, false);
  if (parsed.is_discarded()) return std::unexpected(std::string("invalid page message: not JSON"));
  if (!parsed.is_object()) return std::unexpected(std::string("invalid page message: expected an object"));
  const auto cmd = parsed.find("cmd");
  // An empty command name is rejected just like a missing or non-string one.
  if (cmd == parsed.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty())
    return std::unexpected(std::string("invalid page message: missing command name"));
  PageCall call;
  call.name = cmd->get<std::string>();
  // Absent or null args keep the default empty object. Arrays and scalars are rejected with the
  // command's name in the message.
  if (const auto args = parsed.find("args"); args != parsed.end() && !args->is_null()) {
    if (!args->is_object())
      return std::unexpected(fmt::format("invalid page message: the arguments of {} must be an object", call.name));
    call.args = std::move(*args);
  }
  return call;
}

// The JSON text is inserted verbatim, and empty text becomes null so the envelope stays valid. For
// example, (false, "\"boom\"") gives {"ok":false,"error":"boom"}.
std::string reply_envelope(bool ok, std::string_view json) {
  return fmt::format("{{\"ok\":{},\"{}\":{}}}", ok ? "true" : "false", ok ? "value" : "error",
                     json.empty() ? std::string_view("null") : json);
}

// Only '<', '>' and '&' are replaced; quotes pass through. The reserve is only a lower bound,
// since each escape grows the text.
std::string escape_notification_markup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      default: out += c;
    }
  }
  return out;
}

// The ranges are ASCII only, so any other byte, including each byte of a non-ASCII UTF-8
// character, fails. An empty name also fails.
bool is_valid_event_name(std::string_view name) {
  return !name.empty() && std::ranges::all_of(name, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
           c == ':' || c == '_';
  });
}

// Kind names are case-sensitive. "Any" ignores any label present, while "Window" requires a string
// label.
std::expected<EventTarget, std::string> parse_event_target(const Json& value) {
  if (!value.is_object()) return std::unexpected(fmt::format("expected an object, got {}", json_kind(value)));
  const auto kind = value.find("kind");
  if (kind == value.end() || !kind->is_string()) return std::unexpected(std::string("missing target kind"));
  const auto& k = kind->get_ref<const std::string&>();
  if (k == "Any") return EventTarget{};
  if (k == "Window") {
    const auto label = value.find("label");
    if (label == value.end() || !label->is_string()) return std::unexpected(std::string("missing window label"));
    return EventTarget{EventTarget::Kind::Window, label->get<std::string>()};
  }
  return std::unexpected(fmt::format("unknown target kind {}", json_quote(k)));
}

std::expected<ListenArgs, ShellError> parse_listen_args(const Json& args, std::string_view command) {
  ListenArgs out;
  auto event = event_name_arg(args, command);
  if (!event) return std::unexpected(event.error());
  out.event = std::move(*event);
  // The target is required. Checks run in the order event, target, handler, and only the first
  // failure is reported.
  if (const auto it = args.find("target"); it != args.end()) {
    auto target = parse_event_target(*it);
    if (!target) return std::unexpected(invalid_args("target", command, target.error()));
    out.target = std::move(*target);
  } else {
    return std::unexpected(invalid_args("target", command, "missing required key target"));
  }
  auto handler = id_arg(args, "handler", command);
  if (!handler) return std::unexpected(handler.error());
  out.handler = *handler;
  return out;
}

std::expected<UnlistenArgs, ShellError> parse_unlisten_args(const Json& args, std::string_view command) {
  UnlistenArgs out;
  auto event = event_name_arg(args, command);
  if (!event) return std::unexpected(event.error());
  out.event = std::move(*event);
  auto id = id_arg(args, "eventId", command);
  if (!id) return std::unexpected(id.error());
  out.event_id = *id;
  return out;
}

std::expected<std::string, ShellError> window_label_arg(const Json& args, std::string_view command,
                                                        std::string_view calling_window) {
  const auto it = args.find("label");
  // An absent or null label means the calling window. Any other label, even one naming an existing
  // window, is reported as not found.
  if (it == args.end() || it->is_null()) return std::string(calling_window);
  if (!it->is_string())
    return std::unexpected(invalid_args("label", command, fmt::format("expected a string, got {}", json_kind(*it))));
  auto label = it->get<std::string>();
  if (label != calling_window) return std::unexpected(ShellError{fmt::format("window {} not found", json_quote(label))});
  return label;
}

// Ids rise from 1 and are not reused after remove or clear. Adding the same event, target and
// handler twice stores two entries with two ids.
std::uint64_t EventListeners::add(std::string event, EventTarget target, std::uint64_t handler) {
  const std::uint64_t id = next_id_++;
  entries_.push_back({std::move(event), std::move(target), {id, handler}});
  return id;
}

bool EventListeners::remove(std::string_view event, std::uint64_t id) {
  // Matches on the event and the id together, so an id given under another event removes nothing.
  return std::erase_if(entries_, [&](const Entry& e) { return e.event == event && e.delivery.id == id; }) > 0;
}

void EventListeners::clear() { entries_.clear(); }

std::vector<EventListeners::Delivery> EventListeners::for_broadcast(std::string_view event) const {
  std::vector<Delivery> out;
  for (const auto& e : entries_)
    if (e.event == event) out.push_back(e.delivery);
  return out;
}

// Any-targeted listeners always match. Window-targeted ones match only when their label equals
// this window's label.
std::vector<EventListeners::Delivery> EventListeners::for_window(std::string_view event,
                                                                 std::string_view label) const {
  std::vector<Delivery> out;
  for (const auto& e : entries_)
    if (e.event == event && (e.target.kind == EventTarget::Kind::Any || e.target.label == label))
      out.push_back(e.delivery);
  return out;
}

// Event "a" with deliveries {1,7} and {2,9} and payload {} produces
// window.__MARQEN__&&window.__MARQEN__._deliver("a",[[1,7],[2,9]],{}); and the && guard skips the
// call when the bridge global is absent.
std::string event_delivery_script(std::string_view event, const std::vector<EventListeners::Delivery>& to,
                                  std::string_view payload_json) {
  std::string targets = "[";
  for (const auto& d : to) {
    // A size above 1 means an entry is already written, so the comma goes before every entry but
    // the first.
    if (targets.size() > 1) targets += ',';
    targets += fmt::format("[{},{}]", d.id, d.handler);
  }
  targets += ']';
  return fmt::format("window.__MARQEN__&&window.__MARQEN__._deliver({},{},{});", json_quote(event), targets,
                     payload_json);
}

// Only the first occurrence of the quoted placeholder is replaced, with the label as a JSON string
// literal. A source without the placeholder comes back unchanged.
std::string bridge_script_for(std::string_view bridge_source, std::string_view window_label) {
  constexpr std::string_view kPlaceholder = "\"__MARQEN_WINDOW_LABEL__\"";
  std::string out(bridge_source);
  if (const auto at = out.find(kPlaceholder); at != std::string::npos)
    out.replace(at, kPlaceholder.size(), json_quote(window_label));
  return out;
}

}  // namespace marqen::shell
