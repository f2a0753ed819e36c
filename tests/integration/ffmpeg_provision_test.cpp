// ffmpeg provisioning against an HTTPS server on 127.0.0.1 with a CA made at test time,
// installing Debian's ffmpeg from archives built at test time. The provisioning is given a
// search path without ffmpeg, so that the system's converter does not stand in for the
// download, except where a test puts one there.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <thread>

#include "core/sqlite.hpp"
#include "core/state.hpp"
#include "downloads/commands.hpp"
#include "downloads/ffmpeg.hpp"
#include "platform/process.hpp"
#include "platform/unpack.hpp"
#include "support/archive_builder.hpp"
#include "support/https_server.hpp"
#include "support/recording_host.hpp"
#include "support/temp_dir.hpp"
#include "util/json.hpp"

namespace marqen::downloads {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using marqen::testing::ArchiveEntry;
using marqen::testing::ArchiveFormat;
using marqen::testing::HttpsRoute;
using marqen::testing::HttpsServer;
using marqen::testing::read_file;
using marqen::testing::sha256_hex;
using Kind = ArchiveEntry::Kind;

const std::string kArchiveName = "ffmpeg-n9.0-test-linux64-gpl.tar.xz";
const std::string kArchivePath = "/releases/download/build-1/" + kArchiveName;
const std::string kBlobPath = "/objects/archive-7f3a";  // where the release address redirects
// The system's installed converter. Archives copy it in as an entry's source, so an installed copy
// is a real program that can pass the "-version" test.
const fs::path kDebianFfmpeg = "/usr/bin/ffmpeg";

// One decoded "ffmpeg-progress" event. total is nullopt where the payload carries JSON null. The
// defaulted comparison lets EXPECT_EQ check whole events at once.
struct Progress {
  std::uint64_t downloaded;
  std::optional<std::uint64_t> total;
  std::string status;
  bool operator==(const Progress&) const = default;
};
// gtest calls this to print a Progress in failure output. A missing total prints as null.
void PrintTo(const Progress& p, std::ostream* os) {
  *os << "{" << p.downloaded << ", " << (p.total ? std::to_string(*p.total) : "null") << ", " << p.status << "}";
}

// A file counts as the converter only when a "-version" run completes, exits 0 and its standard
// output starts with "ffmpeg version". A run that cannot start yields no result and so false.
bool runs_as_ffmpeg(const fs::path& file) {
  auto run = platform::run_to_completion({file, {"-version"}, std::nullopt});
  return run && run->exit_code == 0 && run->stdout_bytes.starts_with("ffmpeg version");
}

// The full display text of an ffmpeg-kind error with the given detail, so cases compare whole
// messages and not just the detail.
std::string ffmpeg_text(std::string_view text) {
  return app_error_message(AppError::ffmpeg(std::string(text)));
}

// The display text of an OS error code such as EISDIR or ENOEXEC, as the provisioning reports it.
std::string os_text(int code) { return io_error_text(platform::os_error_from_code(code)); }

// Debian's converter two folders deep, beside the other files of a release.
std::vector<ArchiveEntry> release_entries() {
  // ffprobe is also executable and sits beside the converter. The first test requires the
  // installed bytes to equal kDebianFfmpeg, so only the entry at bin/ffmpeg may be taken.
  return {{.name = "ffmpeg-n9.0/", .kind = Kind::Directory, .mode = 0755},
          {.name = "ffmpeg-n9.0/LICENSE.txt", .content = "GPL"},
          {.name = "ffmpeg-n9.0/doc/ffmpeg.html", .content = "<html></html>"},
          {.name = "ffmpeg-n9.0/bin/ffprobe", .content = "not the converter", .mode = 0755},
          {.name = "ffmpeg-n9.0/bin/ffmpeg", .source = kDebianFfmpeg, .mode = 0755}};
}

// Takes the entry by value and overwrites only its name, so a case's content, zeros and mode
// survive. There is no directory entry, so the converter's folders exist only through its path.
std::vector<ArchiveEntry> release_with_converter(ArchiveEntry converter) {
  converter.name = "ffmpeg-n9.0/bin/ffmpeg";
  return {{.name = "ffmpeg-n9.0/LICENSE.txt", .content = "GPL"}, std::move(converter)};
}

// Each test gets a fresh temporary home and an HTTPS server rooted there. It also gets a test app
// whose host records events, and an app state over a new database file.
class FfmpegProvisionTest : public ::testing::Test {
 public:  // the failure table's set-ups use the helpers
  marqen::testing::TempDir tmp;
  std::unique_ptr<HttpsServer> server;
  marqen::testing::TestApp t = marqen::testing::make_test_app();
  std::shared_ptr<AppState> state;
  std::string digest = std::string(64, '0');  // what the source expects; publish() sets it
  // SetUp does not create this folder, so by default the search path holds no converter and the
  // download path is exercised.
  std::string search_path = (tmp.path() / "bin").string();

  // The private home is set first, because ffmpeg_dir() and the data folder layout depend on it.
  // The ASSERT stops the test before state is built on a database that failed to open.
  void SetUp() override {
    marqen::testing::use_private_home(tmp.path());
    server = std::make_unique<HttpsServer>(tmp.path());
    auto db = db::Connection::open(tmp.path() / "marqen.sqlite3");
    ASSERT_TRUE(db.has_value());
    state = new_app_state(tmp.path() / "marqen.sqlite3", std::move(*db));
  }

  fs::path ffmpeg_dir() const { return tmp.path() / "data" / "com.marqen.desktop" / "ffmpeg"; }
  fs::path target() const { return ffmpeg_dir() / "ffmpeg"; }

  // Built anew on each call, so it carries whatever digest and search_path hold at that moment.
  // stall defaults to 60 s; StalledServer shortens it to 2 s.
  FfmpegSource source(std::chrono::seconds stall = 60s) const {
    return {server->url(kArchivePath), digest, server->ca_file(), stall, search_path};
  }

  // Every call writes the same built.archive file and reads it back. Only the returned bytes are
  // meant to be kept.
  std::string make_archive(const std::vector<ArchiveEntry>& entries, ArchiveFormat format = ArchiveFormat::TarXz) {
    const auto path = tmp.path() / "built.archive";
    marqen::testing::write_archive(path, format, entries);
    return read_file(path);
  }

  // Serves the bytes as the release archive, behind a redirect as release hosts do, and
  // expects their digest.
  void publish(std::string bytes, HttpsRoute route = {}) {
    // The digest is set from these exact bytes, and a source made afterwards expects them.
    // DigestMismatch breaks the match by overwriting the digest after publishing. Any body inside
    // the given route is replaced by these bytes.
    digest = sha256_hex(bytes);
    route.body = std::move(bytes);
    // A later redirect from kArchivePath replaces this one, as TenRedirectsInARowAreFollowed
    // relies on when it expects /hop/10 to be reached.
    server->redirect(kArchivePath, server->url(kBlobPath));
    server->route(kBlobPath, std::move(route));
  }

  // Calls the provisioning directly with the fixture's app and state. The overload without
  // arguments uses the current source().
  Result<fs::path> provision(const FfmpegSource& s) { return provision_ffmpeg(t.app, *state, s); }
  Result<fs::path> provision() { return provision(source()); }

  // Rebuilt from every event recorded so far. Tests take the size before a call and compare after
  // it to isolate the new events.
  std::vector<Progress> progress() const {
    std::vector<Progress> out;
    for (const auto& e : t.host->events_named("ffmpeg-progress")) {
      const auto& p = e.payload;
      out.push_back({p["downloaded"].get<std::uint64_t>(),
                     p["total"].is_null() ? std::nullopt : std::optional(p["total"].get<std::uint64_t>()),
                     p["status"].get<std::string>()});
    }
    return out;
  }

  // Sorted so the comparison does not depend on directory order. It expects the folder to exist.
  std::vector<std::string> folder_entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(ffmpeg_dir())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // symlink_status counts even a dangling link as present. The archive file, the .part file and
  // the extracting folder must all be gone once a call returns.
  void expect_no_leftovers() const {
    EXPECT_FALSE(fs::exists(fs::symlink_status(ffmpeg_dir() / platform::archive_file_name())));
    EXPECT_FALSE(fs::exists(fs::symlink_status(ffmpeg_dir() / "ffmpeg.part")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(ffmpeg_dir() / "extracting")));
  }
};

TEST_F(FfmpegProvisionTest, FirstProvisioningDownloadsReportsAndInstallsACopyThatRuns) {
  const std::string archive = make_archive(release_entries());
  publish(archive);

  // Uses the default source: the real archive behind one redirect, with a matching digest.
  auto result = provision();
  ASSERT_TRUE(result.has_value()) << app_error_message(result.error());
  EXPECT_EQ(*result, target());
  EXPECT_TRUE(runs_as_ffmpeg(target()));
  EXPECT_EQ(read_file(target()), read_file(kDebianFfmpeg));
  EXPECT_EQ(fs::status(target()).permissions() & fs::perms::all, static_cast<fs::perms>(0755));
  EXPECT_EQ(folder_entries(), std::vector<std::string>{"ffmpeg"});
  expect_no_leftovers();
  // One request at each path shows the redirect was followed once and nothing was fetched twice.
  EXPECT_EQ(server->requests(kArchivePath), 1);
  EXPECT_EQ(server->requests(kBlobPath), 1);

  const auto events = progress();
  const std::uint64_t size = archive.size();
  // At least the opening 0/null event, one downloading report with a total, extracting and ready.
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(events.front(), (Progress{0, std::nullopt, "downloading"}));
  std::uint64_t last = 0;
  // Covers every event between the first and the last two. The reports must rise strictly and
  // carry the declared length as total, because this route sends the length.
  for (std::size_t i = 1; i + 2 < events.size(); ++i) {
    EXPECT_EQ(events[i].status, "downloading");
    EXPECT_EQ(events[i].total, size);
    EXPECT_GT(events[i].downloaded, last);  // the first chunk is reported at once
    EXPECT_LE(events[i].downloaded, size);
    last = events[i].downloaded;
  }
  // Extracting and ready both report the full archive size as both downloaded and total.
  EXPECT_EQ(events[events.size() - 2], (Progress{size, size, "extracting"}));
  EXPECT_EQ(events.back(), (Progress{size, size, "ready"}));
  // The payload as written, keys in their order.
  EXPECT_EQ(t.host->events_named("ffmpeg-progress").front().raw, R"({"downloaded":0,"total":null,"status":"downloading"})");
}

// The second call sends no request and adds exactly one event. That event is {1, 1, ready}, not
// the archive size, which marks a reuse.
TEST_F(FfmpegProvisionTest, SecondCallReusesTheKeptCopyWithoutTraffic) {
  publish(make_archive(release_entries()));
  ASSERT_TRUE(provision().has_value());
  const int requests = server->total_requests();
  const auto events_before = progress().size();

  auto again = provision();
  ASSERT_TRUE(again.has_value()) << app_error_message(again.error());
  EXPECT_EQ(*again, target());
  EXPECT_EQ(server->total_requests(), requests);
  const auto events = progress();
  ASSERT_EQ(events.size(), events_before + 1);
  EXPECT_EQ(events.back(), (Progress{1, 1, "ready"}));
}

TEST_F(FfmpegProvisionTest, AKeptCopyThatFailsItsTestIsReplaced) {
  struct Case {
    const char* what;
    std::string content;
    unsigned mode;
  };
  // One script exits 1. The other exits 0 but has no execute bits, so it cannot be started.
  // Neither may be kept.
  const Case cases[] = {
      {"exits with 1", "#!/bin/sh\nexit 1\n", 0755},
      {"cannot be started", "#!/bin/sh\nexit 0\n", 0644},
  };
  publish(make_archive(release_entries()));
  for (const auto& c : cases) {
    // Overwrites the target each round, including the good copy the previous round installed.
    // Exactly one more blob download then shows the bad copy was replaced.
    marqen::testing::write_file(target(), c.content, c.mode);
    const int downloads = server->requests(kBlobPath);
    auto result = provision();
    ASSERT_TRUE(result.has_value()) << c.what << ": " << app_error_message(result.error());
    EXPECT_EQ(server->requests(kBlobPath), downloads + 1) << c.what;
    EXPECT_EQ(read_file(target()), read_file(kDebianFfmpeg)) << c.what;
    EXPECT_TRUE(runs_as_ffmpeg(target())) << c.what;
    EXPECT_EQ(progress().back().status, "ready") << c.what;
    expect_no_leftovers();
  }
}

TEST_F(FfmpegProvisionTest, AFailedProvisioningLeavesTheKeptCopyAsItWas) {
  // The kept copy fails its test and the download then gets a 404. The kept bytes must stay
  // unchanged.
  marqen::testing::write_file(target(), "#!/bin/sh\nexit 1\n", 0755);
  // Nothing published: the archive answers 404.
  auto result = provision();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(read_file(target()), "#!/bin/sh\nexit 1\n");
  expect_no_leftovers();
}

// The converter comes from the kept copy that runs, else from the system's search path (a
// converter there that runs), else from the download.
TEST_F(FfmpegProvisionTest, TheKeptCopyThenTheSystemsConverterThenTheDownload) {
  publish(make_archive(release_entries()));
  // Two search folders under the temporary home. Each case puts files in one or both of them.
  const fs::path bin = tmp.path() / "bin", other = tmp.path() / "other";
  // Links to the real converter, making the parent folders first, so a folder holds a working
  // ffmpeg without copying it.
  auto link_debian = [](const fs::path& at) {
    fs::create_directories(at.parent_path());
    fs::create_symlink(kDebianFfmpeg, at);
  };
  struct Case {
    const char* what;
    std::function<void()> setup;
    std::string search_path;
    fs::path answer;
    bool downloads;
  };
  // In order: a hit in the second folder after an absent first one; a non-executable file skipped
  // for a later folder; a failing system converter that forces a download; a relative folder
  // ignored; and the kept copy beating a working system one.
  const Case cases[] = {
      {"the system's converter, in the second folder", [&] { link_debian(bin / "ffmpeg"); },
       (tmp.path() / "absent").string() + ":" + bin.string(), bin / "ffmpeg", false},
      {"a file there that is no executable is passed over",
       [&] {
         marqen::testing::write_file(other / "ffmpeg", "#!/bin/sh\nexit 0\n", 0644);
         link_debian(bin / "ffmpeg");
       },
       other.string() + ":" + bin.string(), bin / "ffmpeg", false},
      {"a system's converter that fails its test", [&] { marqen::testing::write_file(bin / "ffmpeg", "#!/bin/sh\nexit 1\n", 0755); },
       bin.string(), target(), true},
      // It would name a folder under wherever the program was started.
      {"a relative folder is not searched", [&] { link_debian(other / "ffmpeg"); },
       fs::relative(other, fs::current_path()).string(), target(), true},
      {"the kept copy comes first",
       [&] {
         marqen::testing::write_file(target(), read_file(kDebianFfmpeg), 0755);
         link_debian(bin / "ffmpeg");
       },
       bin.string(), target(), false},
  };
  for (const auto& c : cases) {
    // Every case starts empty. The third case downloads and keeps a copy, which would otherwise
    // win in the fourth.
    for (const auto& folder : {ffmpeg_dir(), bin, other}) fs::remove_all(folder);
    c.setup();
    // Set before the call, because source() reads search_path each time.
    search_path = c.search_path;
    const int downloads = server->requests(kBlobPath);
    const auto events_before = progress().size();

    auto result = provision();
    ASSERT_TRUE(result.has_value()) << c.what << ": " << app_error_message(result.error());
    EXPECT_EQ(*result, c.answer) << c.what;
    EXPECT_EQ(server->requests(kBlobPath), downloads + (c.downloads ? 1 : 0)) << c.what;
    const auto events = progress();
    if (c.downloads) {
      EXPECT_TRUE(runs_as_ffmpeg(target())) << c.what;
      expect_no_leftovers();
    } else {
      // A call that does not download adds only {1, 1, ready}. The cast to long is for iterator
      // arithmetic.
      EXPECT_EQ(std::vector<Progress>(events.begin() + static_cast<long>(events_before), events.end()),
                (std::vector<Progress>{{1, 1, "ready"}}))
          << c.what;
    }
    // Nothing is kept of a system's converter.
    if (c.answer != target()) {
      // The folder was cleared at the start of the round. Its absence shows that choosing a system
      // converter writes nothing there.
      EXPECT_FALSE(fs::exists(ffmpeg_dir())) << c.what;
    }
  }
}

TEST_F(FfmpegProvisionTest, DeclaredLengthIsCheckedBeforeTheArchiveFileIsMade) {
  // A folder where the archive file would go: making the file fails, so a refusal that names
  // the size proves nothing was written first.
  struct Case {
    std::uint64_t declared;
    std::string message;
  };
  // The 524,288,001 refusal and the 524,288,000 acceptance place the inclusive bound at
  // 524,288,000. The accepted case fails only when a folder sits where the file would go.
  const Case cases[] = {
      {524'288'001, ffmpeg_text("Gói tải về quá lớn.")},
      {524'288'000, ffmpeg_text(os_text(EISDIR))},  // accepted: the file is then attempted
  };
  for (const auto& c : cases) {
    fs::create_directories(ffmpeg_dir() / platform::archive_file_name());
    // An empty body with a declared length and stall_after 0 sends headers only. The outcome thus
    // depends on the header check alone.
    publish("", {.declared_length = c.declared, .stall_after = 0});
    const auto events_before = progress().size();
    auto result = provision();
    ASSERT_FALSE(result.has_value()) << c.declared;
    EXPECT_EQ(app_error_message(result.error()), c.message) << c.declared;
    const auto events = progress();
    // Only the opening 0/null event appears. No report carries the declared total before the
    // refusal.
    ASSERT_EQ(events.size(), events_before + 1) << c.declared;
    EXPECT_EQ(events.back(), (Progress{0, std::nullopt, "downloading"}));
    expect_no_leftovers();
  }
}

TEST_F(FfmpegProvisionTest, ReceivedLengthIsCutOffAboveTheLimitWhenNoneIsDeclared) {
  // No length is sent, and the body is four 64 KiB chunks past the limit. No event may report more
  // than the limit, so the cut must come before any count above it is published.
  publish("", {.zero_body = kFfmpegArchiveLimit + 4 * 65536, .send_length = false, .chunk_size = 65536});
  auto result = provision();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(app_error_message(result.error()), ffmpeg_text("Gói tải về quá lớn."));
  const auto events = progress();
  ASSERT_GE(events.size(), 2u);
  for (const auto& e : events) {
    EXPECT_EQ(e.total, std::nullopt);
    EXPECT_EQ(e.status, "downloading");
    EXPECT_LE(e.downloaded, kFfmpegArchiveLimit);
  }
  expect_no_leftovers();
  EXPECT_FALSE(fs::exists(target()));
}

TEST_F(FfmpegProvisionTest, DownloadingEventsComeAtMostEvery200Milliseconds) {
  // A slow body without a declared length: 100 chunks, 20 ms apart.
  const std::string archive = make_archive(release_entries());
  // chunk_size of size/100 + 1 keeps the body within 100 chunks. At 20 ms apart, sending takes
  // about 2 s.
  publish(archive, {.send_length = false, .chunk_size = archive.size() / 100 + 1, .chunk_delay = 20ms});
  const auto start = std::chrono::steady_clock::now();
  auto result = provision();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(result.has_value()) << app_error_message(result.error());

  const auto events = progress();
  std::vector<Progress> reports;
  for (std::size_t i = 1; i < events.size(); ++i)
    if (events[i].status == "downloading") reports.push_back(events[i]);
  // Each report after the first waited 200 ms for its turn, all inside the call.
  const auto most = 1 + std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() / 200;
  EXPECT_GE(reports.size(), 2u);
  EXPECT_LE(static_cast<long>(reports.size()), most);
  for (const auto& r : reports) EXPECT_EQ(r.total, std::nullopt);
  // Without a sent length, even the ready event keeps total null, while downloaded reaches the
  // archive size.
  EXPECT_EQ(events.back(), (Progress{archive.size(), std::nullopt, "ready"}));
}

TEST_F(FfmpegProvisionTest, TenRedirectsInARowAreFollowed) {
  const std::string archive = make_archive(release_entries());
  publish(archive);
  // The release address, then hops 2 to 10, each one redirect: ten in all.
  server->redirect(kArchivePath, server->url("/hop/2"));
  // The loop adds hops 2 to 9, eight redirects. With the redirect from kArchivePath and the 307
  // from /hop/10, that makes ten.
  for (int i = 2; i < 10; ++i) server->redirect("/hop/" + std::to_string(i), server->url("/hop/" + std::to_string(i + 1)));
  server->redirect("/hop/10", server->url(kBlobPath), 307);
  auto result = provision();
  ASSERT_TRUE(result.has_value()) << app_error_message(result.error());
  EXPECT_EQ(server->requests("/hop/10"), 1);
}

// Two commands at once with no kept copy: the second waits for the first and reuses its copy.
TEST_F(FfmpegProvisionTest, TwoConcurrentCommandsMakeOneDownload) {
  const std::string archive = make_archive(release_entries());
  // Small delayed chunks keep the first download running while the second command starts.
  publish(archive, {.chunk_size = 16384, .chunk_delay = 10ms});
  // The command finds the state and the source through the app, so both are registered before any
  // call.
  t.app.manage(state);
  t.app.manage(std::make_shared<FfmpegSource>(source()));

  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::pair<bool, std::string>> replies;
  for (int i = 0; i < 2; ++i) {
    // The responder appends under the mutex and wakes the waiter. mutex, cv and replies are
    // captured by reference.
    shell::Invoke call{"ensure_ffmpeg", Json::object(), shell::Responder([&](bool ok, std::string json) {
                         std::lock_guard lock(mutex);
                         replies.emplace_back(ok, std::move(json));
                         cv.notify_all();
                       }),
                       t.app};
    t.app.spawn([call = std::move(call)]() mutable { ensure_ffmpeg_command(std::move(call)); });
  }
  {
    std::unique_lock lock(mutex);
    // Waits up to 120 s until both commands have replied.
    ASSERT_TRUE(cv.wait_for(lock, 120s, [&] { return replies.size() == 2; }));
  }
  for (const auto& [ok, json] : replies) {
    EXPECT_TRUE(ok) << json;
    EXPECT_EQ(json, json_quote(target().string()));
  }
  // One blob request and one extracting event show that the second command reused the first's copy
  // rather than downloading.
  EXPECT_EQ(server->requests(kBlobPath), 1);
  const auto events = progress();
  EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const Progress& p) { return p.status == "extracting"; }), 1);
  EXPECT_EQ(events.back(), (Progress{1, 1, "ready"}));
  // The first command ends with its full-size ready, and the second's reuse adds the final {1, 1,
  // ready}.
  EXPECT_EQ(events[events.size() - 2], (Progress{archive.size(), archive.size(), "ready"}));
}

TEST_F(FfmpegProvisionTest, CommandRepliesWithTheDisplayTextOfAFailure) {
  // The responder is attached after construction. Neither state nor source is registered yet.
  shell::Invoke early{"ensure_ffmpeg", Json::object(), {}, t.app};
  std::optional<std::pair<bool, std::string>> reply;
  early.responder = shell::Responder([&](bool ok, std::string json) { reply.emplace(ok, std::move(json)); });
  ensure_ffmpeg_command(std::move(early));  // no state yet: the shell's refusal
  ASSERT_TRUE(reply.has_value());
  EXPECT_FALSE(reply->first);
  EXPECT_NE(reply->second.find("state not managed"), std::string::npos);

  t.app.manage(state);
  // No route is published, so the download gets a 404 and the command replies with the JSON-quoted
  // display text.
  t.app.manage(std::make_shared<FfmpegSource>(source()));  // nothing published: 404
  reply.reset();
  shell::Invoke call{"ensure_ffmpeg", Json::object(), shell::Responder([&](bool ok, std::string json) {
                       reply.emplace(ok, std::move(json));
                     }),
                     t.app};
  ensure_ffmpeg_command(std::move(call));
  ASSERT_TRUE(reply.has_value());
  EXPECT_FALSE(reply->first);
  EXPECT_EQ(reply->second,
            json_quote("Không thể chuẩn bị bộ chuyển đổi ffmpeg: Nguồn tải trả lỗi: The requested URL returned error: 404"));
}

// ---- failures: each gives its message, cleans up and leaves no converter -------------------

struct FailureCase {
  // Becomes the test name suffix through the instantiation's name generator.
  const char* name;
  std::function<void(FfmpegProvisionTest&)> setup;
  // prefix is set where the text after the fixed start varies with the failure's detail.
  std::string message;        // the whole display text, or its beginning when `prefix`
  bool prefix = false;
  std::chrono::seconds stall = 60s;
  std::function<void(FfmpegSource&)> adjust = nullptr;
  // Runs after the common checks, for checks that only one case needs.
  std::function<void(const FfmpegProvisionTest&)> verify = nullptr;  // further checks of the case
};

class FfmpegFailure : public FfmpegProvisionTest, public ::testing::WithParamInterface<FailureCase> {};

// Each case runs its setup, then builds a source with its stall and applies any adjustment before
// provisioning. Every failure must be of ffmpeg kind, leave no files, and open with the 0/null
// downloading event.
TEST_P(FfmpegFailure, GivesItsMessageAndCleansUp) {
  const auto& c = GetParam();
  c.setup(*this);
  auto s = source(c.stall);
  if (c.adjust) c.adjust(s);
  auto result = provision(s);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, AppError::Kind::Ffmpeg);
  const auto message = app_error_message(result.error());
  if (c.prefix) EXPECT_TRUE(message.starts_with(c.message)) << message;
  else EXPECT_EQ(message, c.message);

  expect_no_leftovers();
  EXPECT_FALSE(fs::exists(target()));
  const auto events = progress();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front(), (Progress{0, std::nullopt, "downloading"}));
  // No event of a failed call may claim ready.
  for (const auto& e : events) EXPECT_NE(e.status, "ready");
  if (c.verify) c.verify(*this);
}

void publish_release_with(FfmpegProvisionTest& f, ArchiveEntry converter, ArchiveFormat format = ArchiveFormat::TarXz) {
  f.publish(f.make_archive(release_with_converter(std::move(converter)), format));
}

// The first case ships only ffprobe, holding the real binary, so a working executable under
// another name is not accepted. NotAnArchive's 100,000 z bytes pass the digest check, since
// publish hashes them, so its failure comes from unpacking.
const FailureCase kFailures[] = {
    {"ArchiveWithoutTheConverter",
     [](FfmpegProvisionTest& f) { f.publish(f.make_archive({{.name = "ffmpeg-n9.0/bin/ffprobe", .source = kDebianFfmpeg}})); },
     ffmpeg_text("Gói tải về không chứa ffmpeg.")},
    // A replaced archive: the host serves other bytes than the build whose digest the program
    // carries.
    {"DigestMismatch",
     [](FfmpegProvisionTest& f) {
       f.publish(f.make_archive(release_entries()));
       // Set after publish, which had made the digest match the served bytes.
       f.digest = sha256_hex("the archive that was pinned");
     },
     ffmpeg_text("Gói tải về không khớp mã kiểm tra.")},
    {"ArchiveNotFound", [](FfmpegProvisionTest&) {}, ffmpeg_text("Nguồn tải trả lỗi: The requested URL returned error: 404")},
    {"ServerError",
     [](FfmpegProvisionTest& f) { f.publish(f.make_archive(release_entries()), {.status = 500}); },
     ffmpeg_text("Nguồn tải trả lỗi: The requested URL returned error: 500")},
    {"RedirectToHttp",
     [](FfmpegProvisionTest& f) {
       f.publish(f.make_archive(release_entries()));
       // Replaces publish's redirect with one to the plain-HTTP address. verify then expects zero
       // blob requests, so that hop is never followed.
       f.server->redirect(kArchivePath, f.server->http_url(kBlobPath));
     },
     ffmpeg_text("Không tải được: "), true, 60s, nullptr,
     [](const FfmpegProvisionTest& f) { EXPECT_EQ(f.server->requests(kBlobPath), 0); }},
    {"ElevenRedirects",
     [](FfmpegProvisionTest& f) {
       f.publish(f.make_archive(release_entries()));
       // Hop 1 through hop 9 each lead to the next, and /hop/10 leads to the blob. With the first
       // redirect that makes eleven, one more than TenRedirectsInARowAreFollowed.
       f.server->redirect(kArchivePath, f.server->url("/hop/1"));
       for (int i = 1; i < 10; ++i)
         f.server->redirect("/hop/" + std::to_string(i), f.server->url("/hop/" + std::to_string(i + 1)));
       f.server->redirect("/hop/10", f.server->url(kBlobPath));
     },
     ffmpeg_text("Không tải được: "), true},
    {"HttpAddress", [](FfmpegProvisionTest& f) { f.publish(f.make_archive(release_entries())); },
     ffmpeg_text("Không tải được: "), true, 60s,
     [](FfmpegSource& s) { s.archive_url.replace(0, 5, "http"); }},
    {"UntrustedCertificate", [](FfmpegProvisionTest& f) { f.publish(f.make_archive(release_entries())); },
     ffmpeg_text("Không tải được: "), true, 60s,
     [](FfmpegSource& s) { s.ca_file.reset(); }},  // the system's store does not know the test CA
    {"StalledServer",
     [](FfmpegProvisionTest& f) { f.publish(f.make_archive(release_entries()), {.stall_after = 1000}); },
     ffmpeg_text("Tải bị gián đoạn: "), true, 2s},
    {"ConnectionClosedEarly",
     [](FfmpegProvisionTest& f) {
       const auto archive = f.make_archive(release_entries());
       // The declared length exceeds the bytes sent by 1000, so the connection ends before the
       // promised body.
       f.publish(archive, {.declared_length = archive.size() + 1000});
     },
     ffmpeg_text("Tải bị gián đoạn: "), true},
    {"NotAnArchive", [](FfmpegProvisionTest& f) { f.publish(std::string(100000, 'z')); }, ffmpeg_text("Không thể giải nén: "), true},
    {"ConverterThatFailsItsTest",
     [](FfmpegProvisionTest& f) { publish_release_with(f, {.content = "#!/bin/sh\nexit 1\n", .mode = 0755}); },
     ffmpeg_text("Tệp tải về không chạy được.")},
    {"ConverterThatIsNoProgram",
     [](FfmpegProvisionTest& f) { publish_release_with(f, {.content = "not a program", .mode = 0755}); },
     ffmpeg_text(os_text(ENOEXEC))},
    {"ConverterAboveTheSizeLimit",
     [](FfmpegProvisionTest& f) { publish_release_with(f, {.zeros = kFfmpegConverterLimit + 1, .mode = 0755}, ArchiveFormat::TarGz); },
     ffmpeg_text("ffmpeg có kích thước bất thường.")},
    // Exactly at the limit the size passes; zeros are then no program.
    {"ConverterAtTheSizeLimit",
     [](FfmpegProvisionTest& f) { publish_release_with(f, {.zeros = kFfmpegConverterLimit, .mode = 0755}, ArchiveFormat::TarGz); },
     ffmpeg_text(os_text(ENOEXEC))},
};

// Names each instance by the case's name field.
INSTANTIATE_TEST_SUITE_P(Cases, FfmpegFailure, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace marqen::downloads
