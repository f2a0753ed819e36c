/*
 * Runs one command through dispatch_command the way the shell does and collects its reply. The
 * responder writes into a mutex-guarded shared block and signals a condition variable. The caller
 * waits only when the dispatcher took the call, because an unknown name never replies.
 */
#include "support/command_call.hpp"

#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>

#include "app/dispatch.hpp"

namespace marqen::testing {

CallReply call_command(const shell::AppHandle& app, std::string name, Json args, std::chrono::milliseconds timeout) {
  return call_command_body(app, std::move(name), shell::InvokeBody(std::move(args)), timeout);
}

CallReply call_command_body(const shell::AppHandle& app, std::string name, shell::InvokeBody body,
                            std::chrono::milliseconds timeout) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable cv;
    CallReply reply;
  };
  // Held by shared_ptr, so a responder that fires after the timeout still writes into live memory.
  auto shared = std::make_shared<Shared>();
  shell::Responder responder([shared](bool ok, std::string json) {
    std::lock_guard lock(shared->mutex);
    shared->reply.replied = true;
    shared->reply.ok = ok;
    shared->reply.json = std::move(json);
    shared->cv.notify_all();
  });
  shell::Invoke call{std::move(name), std::move(body), responder, app};
  const bool handled = dispatch_command(call);
  std::unique_lock lock(shared->mutex);
  // Waits for a reply or the timeout. A reply given synchronously inside dispatch_command is
  // already set, so the predicate returns at once.
  if (handled) shared->cv.wait_for(lock, timeout, [&] { return shared->reply.replied; });
  // Copied under the lock; after a timeout, replied stays false.
  CallReply out = shared->reply;
  out.handled = handled;
  return out;
}

void write_script(const std::filesystem::path& path, const std::string& body) {
  {
    std::ofstream out(path);
    out << "#!/bin/sh\n" << body << "\n";
  }
  // The mode works out to 0755: the owner gets everything, and group and others get read and
  // execute.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                         std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                         std::filesystem::perms::others_exec);
}

}  // namespace marqen::testing
