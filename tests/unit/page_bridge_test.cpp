/*
 * Exercises the page bridge's pure helpers with literal inputs; no test shares state. The helpers
 * decide whether a URI is the app's own origin and map it to an asset path, and they parse page
 * messages into a command name and arguments. They also build reply envelopes and event delivery
 * scripts, escape notification text, and check event names, targets and listen, unlisten and
 * window arguments. Last, the EventListeners registry hands out listener ids and picks the
 * listeners for an event and a window.
 */
#include <gtest/gtest.h>

#include <set>

#include "shell/page_bridge.hpp"

namespace marqen::shell {
namespace {

TEST(PageBridgeTest, OnlyTheAppsOwnOriginCounts) {
  // Only the "marqen" scheme with a host of exactly "localhost" counts, followed by nothing, "/",
  // "?" or "#". A longer host, a port, user info before "@", another host or scheme, and empty
  // text are all refused.
  const std::vector<std::pair<std::string_view, bool>> cases = {
      {"marqen://localhost/index.html", true},
      {"marqen://localhost/", true},
      {"marqen://localhost", true},
      {"marqen://localhost?x=1", true},
      {"marqen://localhost#top", true},
      {"marqen://localhost.evil.example/index.html", false},
      {"marqen://localhost:8080/index.html", false},
      {"marqen://localhost@evil.example/", false},
      {"marqen://localhostx/", false},
      {"marqen://other/index.html", false},
      {"http://localhost/index.html", false},
      {"https://marqen.app/", false},
      {"about:blank", false},
      {"file:///index.html", false},
      {"", false},
  };
  for (const auto& [uri, expected] : cases) EXPECT_EQ(is_app_origin_uri(uri), expected) << uri;
}

TEST(PageBridgeTest, AssetPathIsTheExactPathWithoutQueryOrFragment) {
  // asset_path_of drops the query and fragment and keeps the path byte for byte. An origin with no
  // path maps to "/", and a URI from any other origin gives nullopt. app_page_uri adds a leading
  // "/" only when the name lacks one.
  EXPECT_EQ(asset_path_of("marqen://localhost/index.html"), "/index.html");
  EXPECT_EQ(asset_path_of("marqen://localhost/assets/index-Ab1.js?v=2#x"), "/assets/index-Ab1.js");
  EXPECT_EQ(asset_path_of("marqen://localhost"), "/");
  EXPECT_EQ(asset_path_of("marqen://localhost/%69ndex.html"), "/%69ndex.html");  // no decoding: exact
  EXPECT_EQ(asset_path_of("marqen://evil/index.html"), std::nullopt);
  EXPECT_EQ(app_page_uri("index.html"), "marqen://localhost/index.html");
  EXPECT_EQ(app_page_uri("/index.html"), "marqen://localhost/index.html");
}

TEST(PageBridgeTest, PageCallsParseOrSayWhyNot) {
  auto call = parse_page_call(R"({"cmd":"get_settings","args":{"a":1}})");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->name, "get_settings");
  EXPECT_EQ(call->args, Json({{"a", 1}}));

  // A missing "args" and an explicit null both become an empty object, so handlers always receive
  // an object.
  for (const char* no_args : {R"({"cmd":"x"})", R"({"cmd":"x","args":null})"}) {
    auto c = parse_page_call(no_args);
    ASSERT_TRUE(c) << no_args;
    EXPECT_EQ(c->args, Json::object()) << no_args;
  }

  // The errors follow the parse order. First comes text that is not JSON, then JSON that is not an
  // object. Next is a "cmd" that is missing, empty or not a string, and last "args" that are not
  // an object, a message which names the command.
  const std::vector<std::pair<std::string_view, std::string>> bad = {
      {"", "invalid page message: not JSON"},
      {"{", "invalid page message: not JSON"},
      {"[1]", "invalid page message: expected an object"},
      {R"({"args":{}})", "invalid page message: missing command name"},
      {R"({"cmd":"","args":{}})", "invalid page message: missing command name"},
      {R"({"cmd":7})", "invalid page message: missing command name"},
      {R"({"cmd":"x","args":[1]})", "invalid page message: the arguments of x must be an object"},
      {R"({"cmd":"x","args":"a"})", "invalid page message: the arguments of x must be an object"},
  };
  for (const auto& [text, message] : bad) {
    auto c = parse_page_call(text);
    ASSERT_FALSE(c) << text;
    EXPECT_EQ(c.error(), message) << text;
  }
}

TEST(PageBridgeTest, ReplyEnvelopeCarriesTheJsonAsIs) {
  // reply_envelope inserts the given text as raw JSON under "value" on success and under "error"
  // on failure. Empty text becomes null, so the envelope stays valid JSON.
  EXPECT_EQ(reply_envelope(true, R"({"a":[1,2]})"), R"({"ok":true,"value":{"a":[1,2]}})");
  EXPECT_EQ(reply_envelope(true, "null"), R"({"ok":true,"value":null})");
  EXPECT_EQ(reply_envelope(true, ""), R"({"ok":true,"value":null})");
  EXPECT_EQ(reply_envelope(false, R"("Liên kết không hợp lệ")"), R"({"ok":false,"error":"Liên kết không hợp lệ"})");
  // With json_quote, a payload holding a quote, a backslash and a newline still yields a document
  // that parses.
  EXPECT_TRUE(Json::accept(reply_envelope(false, json_quote("a\"b\\c\n"))));
}

TEST(PageBridgeTest, NotificationBodiesLoseTheirMarkup) {
  // Every "<", ">" and "&" is escaped, including an "&" that already begins an entity, so "&amp;"
  // becomes "&amp;amp;".
  EXPECT_EQ(escape_notification_markup("Tải xong: <b>a & b</b>.mp4"), "Tải xong: &lt;b&gt;a &amp; b&lt;/b&gt;.mp4");
  EXPECT_EQ(escape_notification_markup("&amp;"), "&amp;amp;");
  EXPECT_EQ(escape_notification_markup("plain"), "plain");
}

TEST(PageBridgeTest, EventNamesAndTargets) {
  // The accepted names use letters, digits and the characters "-", "_", "/" and ":". The refused
  // ones are empty or hold a space, a dot, a quote, a non-ASCII letter or a semicolon.
  for (const char* ok : {"download-progress", "ffmpeg-progress", "marqen://resize", "a_b/C:9"})
    EXPECT_TRUE(is_valid_event_name(ok)) << ok;
  for (const char* bad : {"", "a b", "a.b", "x\"y", "é", "a;alert(1)"}) EXPECT_FALSE(is_valid_event_name(bad)) << bad;

  // A target must be an object with a "kind" field. "Any" needs nothing more, while "Window" also
  // needs a "label". Any other kind, or a bare string, is refused.
  auto any = parse_event_target(Json{{"kind", "Any"}});
  ASSERT_TRUE(any);
  EXPECT_EQ(any->kind, EventTarget::Kind::Any);
  auto window = parse_event_target(Json{{"kind", "Window"}, {"label", "main"}});
  ASSERT_TRUE(window);
  EXPECT_EQ(window->kind, EventTarget::Kind::Window);
  EXPECT_EQ(window->label, "main");
  EXPECT_FALSE(parse_event_target(Json{{"kind", "Window"}}));
  EXPECT_FALSE(parse_event_target(Json{{"kind", "Webview"}, {"label", "main"}}));
  EXPECT_FALSE(parse_event_target(Json("Any")));
}

TEST(PageBridgeTest, ListenAndUnlistenArguments) {
  const std::string_view listen = "plugin:event|listen";
  auto ok = parse_listen_args(Json{{"event", "download-progress"}, {"target", {{"kind", "Any"}}}, {"handler", 12}}, listen);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->event, "download-progress");
  EXPECT_EQ(ok->handler, 12u);

  // Each error names the offending key and the command. A handler must be a non-negative whole
  // number: -1 is reported as an integer and 1.5 as a fraction, and the large literal here is
  // refused too.
  const std::vector<std::pair<Json, std::string>> bad = {
      {Json{{"target", {{"kind", "Any"}}}, {"handler", 1}},
       "invalid args `event` for command `plugin:event|listen`: missing required key event"},
      {Json{{"event", 5}, {"target", {{"kind", "Any"}}}, {"handler", 1}},
       "invalid args `event` for command `plugin:event|listen`: expected a string, got an integer"},
      {Json{{"event", "x"}, {"handler", 1}},
       "invalid args `target` for command `plugin:event|listen`: missing required key target"},
      {Json{{"event", "x"}, {"target", {{"kind", "Any"}}}, {"handler", -1}},
       "invalid args `handler` for command `plugin:event|listen`: expected an unsigned integer, got an integer"},
      {Json{{"event", "x"}, {"target", {{"kind", "Any"}}}, {"handler", 1.5}},
       "invalid args `handler` for command `plugin:event|listen`: expected an unsigned integer, got a fraction"},
      {Json{{"event", "x"}, {"target", {{"kind", "Any"}}}, {"handler", 9007199254740992ull}},
       "invalid args `handler` for command `plugin:event|listen`: expected an unsigned integer, got an integer"},
  };
  for (const auto& [args, message] : bad) {
    auto r = parse_listen_args(args, listen);
    ASSERT_FALSE(r) << args.dump();
    EXPECT_EQ(r.error().message, message);
  }

  // unlisten reads "eventId" as an unsigned id, and leaving it out gives the missing-key error.
  auto un = parse_unlisten_args(Json{{"event", "download-progress"}, {"eventId", 3}}, "plugin:event|unlisten");
  ASSERT_TRUE(un);
  EXPECT_EQ(un->event_id, 3u);
  auto missing = parse_unlisten_args(Json{{"event", "download-progress"}}, "plugin:event|unlisten");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message,
            "invalid args `eventId` for command `plugin:event|unlisten`: missing required key eventId");
}

TEST(PageBridgeTest, WindowCommandsNameTheCallingWindow) {
  // The third argument is the calling window's label. With no "label" the call uses it, and the
  // same label is accepted. A different label is reported as not found, and a non-string label as
  // a type error.
  EXPECT_EQ(window_label_arg(Json::object(), "plugin:window|minimize", "main"), "main");
  EXPECT_EQ(window_label_arg(Json{{"label", "main"}}, "plugin:window|minimize", "main"), "main");
  auto other = window_label_arg(Json{{"label", "other"}}, "plugin:window|minimize", "main");
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().message, "window \"other\" not found");
  auto wrong = window_label_arg(Json{{"label", 1}}, "plugin:window|minimize", "main");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message, "invalid args `label` for command `plugin:window|minimize`: expected a string, got an integer");
}

TEST(PageBridgeTest, ListenersByEventAndTarget) {
  using D = EventListeners::Delivery;
  // add returns a distinct id for each listener, and an empty target {} acts as Any. for_broadcast
  // returns every listener of the event whatever its target. for_window returns that window's
  // listeners plus the Any ones, in the order they were added.
  EventListeners l;
  const auto a = l.add("download-progress", {}, 10);
  const auto b = l.add("marqen://resize", {EventTarget::Kind::Window, "main"}, 11);
  const auto c = l.add("marqen://resize", {}, 12);
  const auto d = l.add("marqen://resize", {EventTarget::Kind::Window, "other"}, 13);
  EXPECT_EQ(std::set<std::uint64_t>({a, b, c, d}).size(), 4u);

  EXPECT_EQ(l.for_broadcast("download-progress"), (std::vector<D>{{a, 10}}));
  EXPECT_EQ(l.for_broadcast("ffmpeg-progress"), (std::vector<D>{}));
  EXPECT_EQ(l.for_window("marqen://resize", "main"), (std::vector<D>{{b, 11}, {c, 12}}));
  EXPECT_EQ(l.for_broadcast("marqen://resize"), (std::vector<D>{{b, 11}, {c, 12}, {d, 13}}));

  // remove succeeds only when both the event and the id match, and only once.
  EXPECT_FALSE(l.remove("download-progress", b));  // the id of another event
  EXPECT_TRUE(l.remove("marqen://resize", b));
  EXPECT_FALSE(l.remove("marqen://resize", b));
  EXPECT_EQ(l.for_window("marqen://resize", "main"), (std::vector<D>{{c, 12}}));

  // clear empties every event, but the id counter keeps growing, so a new listener gets an id
  // above all earlier ones.
  l.clear();
  EXPECT_EQ(l.for_broadcast("download-progress"), (std::vector<D>{}));
  EXPECT_GT(l.add("download-progress", {}, 10), d);  // ids are never reused
}

TEST(PageBridgeTest, DeliveryScriptAndBridgeLabel) {
  // The delivery script calls _deliver only when window.__MARQEN__ exists. It passes [id, handler]
  // pairs and inserts the payload as raw JSON. bridge_script_for replaces the placeholder with the
  // label escaped as JSON string content, so a quote in the label cannot end the string.
  EXPECT_EQ(event_delivery_script("download-progress", {{1, 10}, {2, 11}}, R"({"id":"a"})"),
            R"(window.__MARQEN__&&window.__MARQEN__._deliver("download-progress",[[1,10],[2,11]],{"id":"a"});)");
  EXPECT_EQ(bridge_script_for(R"(const LABEL = "__MARQEN_WINDOW_LABEL__";)", "main"), R"(const LABEL = "main";)");
  EXPECT_EQ(bridge_script_for(R"(const LABEL = "__MARQEN_WINDOW_LABEL__";)", "a\"b"), R"(const LABEL = "a\"b";)");
}

}  // namespace
}  // namespace marqen::shell
