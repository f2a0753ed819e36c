#pragma once
// Drives the dispatcher as the shell does: one call with a recording responder.
#include <chrono>
#include <filesystem>
#include <string>

#include "shell/app_handle.hpp"
#include "shell/invoke.hpp"
#include "util/json.hpp"

namespace marqen::testing {

struct CallReply {
  bool handled = false;  // the dispatcher knew the name
  bool replied = false;  // a reply came back before the timeout
  bool ok = false;
  std::string json;      // the reply's JSON text

  Json value() const { return Json::parse(json); }
  // The failure text of a rejected call (its JSON string's content).
  std::string error_text() const { return ok ? std::string() : Json::parse(json).get<std::string>(); }
};

// Calls dispatch_command; for a handled call waits for the reply (asynchronous commands reply
// from a task).
CallReply call_command(const shell::AppHandle& app, std::string name, Json args = Json::object(),
                       std::chrono::milliseconds timeout = std::chrono::seconds(60));
// The same with any body (a raw byte payload, for instance).
CallReply call_command_body(const shell::AppHandle& app, std::string name, shell::InvokeBody body,
                            std::chrono::milliseconds timeout = std::chrono::seconds(60));

// Writes an executable shell script.
void write_script(const std::filesystem::path& path, const std::string& body);

}  // namespace marqen::testing
