#pragma once
// One call of the page: name, arguments, and the responder through which exactly one reply
// goes back.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "shell/app_handle.hpp"
#include "util/json.hpp"

namespace marqen::shell {

// Arguments: a JSON object of named values, or (in principle) a raw byte payload.
using InvokeBody = std::variant<Json, std::vector<std::uint8_t>>;

class Responder {
 public:
  // Receives (ok, reply as JSON text). Called at most once.
  using Sink = std::function<void(bool ok, std::string json)>;

  Responder() = default;
  explicit Responder(Sink sink) : state_(std::make_shared<State>(std::move(sink))) {}

  void resolve(const Json& value) { send(true, dump_json(value)); }
  void resolve_json_text(std::string json) { send(true, std::move(json)); }
  void reject(const Json& value) { send(false, dump_json(value)); }
  void reject_json_text(std::string json) { send(false, std::move(json)); }
  // Sends a prepared reply: ok with the value's JSON, or the failure JSON.
  void reply(bool ok, std::string json) { send(ok, std::move(json)); }

  bool replied() const { return !state_ || state_->done; }

 private:
  struct State {
    explicit State(Sink s) : sink(std::move(s)) {}
    Sink sink;
    bool done = false;
  };
  void send(bool ok, std::string json) {
    if (!state_ || state_->done) return;
    state_->done = true;
    auto sink = std::move(state_->sink);
    sink(ok, std::move(json));
  }
  std::shared_ptr<State> state_;
};

struct Invoke {
  std::string name;
  InvokeBody body;
  Responder responder;
  AppHandle app;
};

// The command handler: returns false when the name is not its command (the shell then replies
// with its not-found error through the untouched responder).
using InvokeHandler = std::function<bool(Invoke& call)>;

}  // namespace marqen::shell
