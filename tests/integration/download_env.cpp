#include "integration/download_env.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/known_folders.hpp"
#include "platform/process.hpp"
#include "util/uuid.hpp"

namespace marqen::testing {

MediaServer::MediaServer() {
  std::signal(SIGPIPE, SIG_IGN);
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 64) != 0) std::abort();
  socklen_t len = sizeof addr;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] {
    for (;;) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (stopping_) return;
        continue;
      }
      std::lock_guard lock(mutex_);
      workers_.emplace_back([this, fd] { serve(fd); });
    }
  });
}

MediaServer::~MediaServer() {
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  ::close(listener_);
  acceptor_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    workers.swap(workers_);
  }
  for (auto& w : workers) w.join();
}

void MediaServer::add(const std::string& path, Route route) {
  std::lock_guard lock(mutex_);
  routes_[path] = std::move(route);
}

std::string MediaServer::url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

int MediaServer::requests(const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto it = counts_.find(path);
  return it == counts_.end() ? 0 : it->second;
}

namespace {

bool send_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

void MediaServer::serve(int fd) {
  timeval tv{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string request;
  char buf[4096];
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    request.append(buf, static_cast<std::size_t>(n));
  }
  std::istringstream in(request);
  std::string method, target;
  in >> method >> target;
  std::optional<std::pair<std::size_t, std::optional<std::size_t>>> range;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Range: bytes=", 0) == 0 || line.rfind("range: bytes=", 0) == 0) {
      const auto spec = line.substr(13);
      const auto dash = spec.find('-');
      const std::size_t from = std::stoull(spec.substr(0, dash));
      std::optional<std::size_t> to;
      if (dash + 1 < spec.size() && std::isdigit(static_cast<unsigned char>(spec[dash + 1])))
        to = std::stoull(spec.substr(dash + 1));
      range = std::make_pair(from, to);
    }
  }
  Route route{404, "not found", "text/plain", 0};
  {
    std::lock_guard lock(mutex_);
    ++counts_[target];
    if (auto it = routes_.find(target); it != routes_.end()) route = it->second;
  }
  std::size_t from = 0, to = route.body.size();
  std::string status_line = route.status == 200 ? "200 OK" : std::to_string(route.status) + " Error";
  std::string extra;
  if (route.status == 200 && range && range->first < route.body.size()) {
    from = range->first;
    to = range->second ? std::min(*range->second + 1, route.body.size()) : route.body.size();
    status_line = "206 Partial Content";
    extra = "Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(to - 1) + "/" +
            std::to_string(route.body.size()) + "\r\n";
  }
  std::string head = "HTTP/1.1 " + status_line + "\r\nContent-Type: " + route.content_type +
                     "\r\nContent-Length: " + std::to_string(to - from) + "\r\nAccept-Ranges: bytes\r\n" + extra +
                     "Connection: close\r\n\r\n";
  if (send_all(fd, head.data(), head.size()) && method != "HEAD") {
    const std::size_t chunk = route.bytes_per_second ? std::max<std::size_t>(route.bytes_per_second / 20, 1) : 65536;
    for (std::size_t at = from; at < to && !stopping_;) {
      const std::size_t n = std::min(chunk, to - at);
      if (!send_all(fd, route.body.data() + at, n)) break;
      at += n;
      if (route.bytes_per_second) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
}

const std::string& test_clip() {
  static const std::string clip = [] {
    TempDir dir;
    const auto file = dir.path() / "clip.mp4";
    auto r = platform::run_to_completion({"/usr/bin/ffmpeg",
                                          {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                           "testsrc=size=320x240:rate=25", "-t", "6", "-c:v", "libx264", "-b:v",
                                           "200k", "-pix_fmt", "yuv420p", "-movflags", "+faststart", file.string()},
                                          std::nullopt});
    if (!r || r->exit_code != 0) std::abort();
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  return clip;
}

namespace {
TestApp app_over(std::shared_ptr<RecordingHost> host) {
  if (!host) return make_test_app();
  auto app = shell::AppHandle::create(host, {"com.marqen.desktop", "Marqen", "0.1.1"});
  return {host, app};
}
}  // namespace

DownloadEnv::DownloadEnv(std::shared_ptr<RecordingHost> host) : test(app_over(std::move(host))) {
  use_private_home(root.path());
  data_dir = root.path() / "data" / "com.marqen.desktop";
  download_dir = root.path() / "downloads" / "Marqen";
  std::filesystem::create_directories(data_dir / "tmp");
  std::filesystem::create_directories(download_dir);

  // yt-dlp is looked up beside the running executable.
  if (auto exe = platform::executable_folder()) {
    std::error_code ec;
    if (!std::filesystem::exists(*exe / "yt-dlp", ec))
      std::filesystem::create_symlink(std::filesystem::path(MARQEN_BINARY_DIR) / "yt-dlp", *exe / "yt-dlp", ec);
  }

  const auto db_path = data_dir / "marqen.sqlite3";
  auto conn = db::Connection::open(db_path);
  if (!conn) std::abort();
  auto ok = conn->execute_batch(
      "PRAGMA journal_mode=WAL;"
      "CREATE TABLE IF NOT EXISTS downloads (id TEXT PRIMARY KEY,name TEXT NOT NULL,duration INTEGER,thumbnail "
      "TEXT,url TEXT NOT NULL,extractor TEXT,path TEXT,file_name TEXT,size INTEGER,status INTEGER NOT "
      "NULL,created_at TEXT NOT NULL,updated_at TEXT NOT NULL);"
      "CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY,value TEXT NOT NULL);"
      "ALTER TABLE downloads ADD COLUMN error_code TEXT;"
      "ALTER TABLE downloads ADD COLUMN error_message TEXT;"
      "ALTER TABLE downloads ADD COLUMN selection TEXT;"
      "ALTER TABLE downloads ADD COLUMN template TEXT;"
      "ALTER TABLE downloads ADD COLUMN trim_range TEXT;"
      "ALTER TABLE downloads ADD COLUMN subtitles INTEGER NOT NULL DEFAULT 0;");
  if (!ok) std::abort();
  state = new_app_state(db_path, std::move(*conn));
  test.app.manage(state);
}

DownloadEnv::~DownloadEnv() { test.app.runtime().wait_idle(); }

downloads::DownloadJob DownloadEnv::job(const std::string& url, const std::string& title) const {
  downloads::DownloadJob j;
  j.id = new_uuid_v4();
  j.title = title;
  j.url = url;
  j.folder = download_dir;
  j.selection = "b";
  j.template_ = "%(title).180B [%(id)s].%(ext)s";
  j.thumbnail = "https://img.example/t.jpg";
  return j;
}

std::optional<DownloadEnv::Row> DownloadEnv::row(const std::string& id) const {
  std::lock_guard lock(state->db.mutex);
  auto stmt = state->db.connection.prepare(
      "SELECT status,file_name,path,error_code,error_message,template,selection,trim_range,size,created_at,"
      "updated_at FROM downloads WHERE id=?1");
  if (!stmt || !stmt->bind_text(1, id)) return std::nullopt;
  auto step = stmt->step();
  if (!step || *step != db::StepResult::Row) return std::nullopt;
  auto text = [&](int i) -> std::optional<std::string> {
    if (stmt->column_type(i) == 5) return std::nullopt;
    return stmt->column_text(i);
  };
  Row r;
  r.status = stmt->column_int64(0);
  r.file_name = text(1);
  r.path = text(2);
  r.error_code = text(3);
  r.error_message = text(4);
  r.template_ = text(5);
  r.selection = text(6);
  r.trim_range = text(7);
  if (stmt->column_type(8) != 5) r.size = stmt->column_int64(8);
  r.created_at = stmt->column_text(9);
  r.updated_at = stmt->column_text(10);
  return r;
}

std::vector<RecordedEvent> DownloadEnv::events_of(const std::string& id) const {
  std::vector<RecordedEvent> out;
  for (auto& e : test.host->events_named("download-progress"))
    if (e.payload.value("id", "") == id) out.push_back(e);
  return out;
}

namespace {
bool is_final(const std::string& status) {
  return status == "completed" || status == "failed" || status == "cancelled";
}
}  // namespace

bool DownloadEnv::wait_final(const std::string& id, std::chrono::seconds timeout) const {
  return test.host->wait_for(
      [&](const std::vector<RecordedEvent>& events) {
        for (const auto& e : events)
          if (e.name == "download-progress" && e.payload.value("id", "") == id &&
              is_final(e.payload.value("status", "")))
            return true;
        return false;
      },
      timeout);
}

bool DownloadEnv::tmp_empty() const {
  std::error_code ec;
  return std::filesystem::is_empty(data_dir / "tmp", ec);
}

namespace {

struct ProcInfo {
  int pid = 0;
  char state = 0;
  int pgid = 0;
  std::string cmdline;
};

std::vector<ProcInfo> processes() {
  std::vector<ProcInfo> out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const auto name = entry.path().filename().string();
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string s;
    if (!std::getline(stat, s)) continue;
    const auto close = s.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(s.substr(close + 2));
    ProcInfo p;
    p.pid = std::stoi(name);
    int ppid = 0;
    rest >> p.state >> ppid >> p.pgid;
    std::ifstream cmd(entry.path() / "cmdline", std::ios::binary);
    p.cmdline.assign(std::istreambuf_iterator<char>(cmd), {});
    out.push_back(std::move(p));
  }
  return out;
}

}  // namespace

int live_processes_with(const std::string& needle) {
  int count = 0;
  for (const auto& p : processes())
    if (p.state != 'Z' && p.cmdline.find(needle) != std::string::npos) ++count;
  return count;
}

std::optional<int> process_group_of(const std::string& needle) {
  for (const auto& p : processes())
    if (p.state != 'Z' && p.cmdline.find(needle) != std::string::npos) return p.pgid;
  return std::nullopt;
}

int live_group_members(int pgid) {
  int count = 0;
  for (const auto& p : processes())
    if (p.state != 'Z' && p.pgid == pgid) ++count;
  return count;
}

}  // namespace marqen::testing
