#pragma once
// The application handle: what commands and tasks hold to reach the shell. Cheap to copy.
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "shell/host.hpp"
#include "shell/runtime.hpp"
#include "shell/state_store.hpp"

namespace marqen::shell {

struct AppInfo {
  std::string identifier;    // "com.marqen.desktop"
  std::string product_name;  // "Marqen"
  std::string version;
  // Where companion executables (yt-dlp, qjs) are looked up. Empty: beside the running
  // executable, the shipped layout. Tests point it at a folder of their own.
  std::filesystem::path companion_dir;
};

class AppHandle {
 public:
  // The shell builds one for the running application; tests build one over their own host.
  static AppHandle create(std::shared_ptr<Host> host, AppInfo info);

  Host& host() const { return *inner_->host; }
  const AppInfo& info() const { return inner_->info; }

  std::expected<void, ShellError> emit(std::string_view event, std::string payload_json) const {
    return inner_->host->emit(event, std::move(payload_json));
  }

  // The application's data folder: the platform's application-data root joined with the
  // identifier. Not created here.
  std::expected<std::filesystem::path, ShellError> app_data_dir() const;
  // The user's Downloads folder. Not created here.
  std::expected<std::filesystem::path, ShellError> download_dir() const;
  // The folder of the companion executables: AppInfo::companion_dir when set, otherwise the
  // running executable's folder (its parent when that folder is named "deps").
  std::expected<std::filesystem::path, ShellError> companion_dir() const;

  template <class T>
  bool manage(std::shared_ptr<T> value) const { return inner_->state.manage(std::move(value)); }
  template <class T>
  std::shared_ptr<T> try_state() const { return inner_->state.try_get<T>(); }

  // Starts a task on the asynchronous runtime; nobody waits for it.
  void spawn(Runtime::Task task) const { inner_->runtime.spawn(std::move(task)); }
  Runtime& runtime() const { return inner_->runtime; }

 private:
  struct Inner {
    std::shared_ptr<Host> host;
    AppInfo info;
    StateStore state;
    Runtime runtime;
  };
  explicit AppHandle(std::shared_ptr<Inner> inner) : inner_(std::move(inner)) {}
  std::shared_ptr<Inner> inner_;
};

}  // namespace marqen::shell
