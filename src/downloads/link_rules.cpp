/*
 * Tells a single item from a collection by parsing the link into its host, its path and the names
 * of its query pairs, then trying an ordered rule table. The first rule whose domain list matches
 * the host and whose condition holds gives its collection flag, and a link that no rule takes is a
 * single item. check_url is separate and is not applied here; host_matches is the host test for
 * every rule.
 */
#include "downloads/link_rules.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "util/url.hpp"

namespace marqen::downloads {
namespace {

constexpr std::string_view kYoutube = "youtube.com";
constexpr std::string_view kYoutubeShort = "youtu.be";
constexpr std::string_view kSoundcloud = "soundcloud.com";
constexpr std::string_view kReddit = "reddit.com";
constexpr std::string_view kVimeo = "vimeo.com";
constexpr std::string_view kTiktok = "tiktok.com";
constexpr std::string_view kInstagram = "instagram.com";

struct Link {
  std::string host;
  std::string path;                 // serialised, begins with "/"
  std::vector<std::string> names;   // names of the form-decoded query pairs

  bool has_pair(std::string_view name) const { return std::find(names.begin(), names.end(), name) != names.end(); }
  bool path_has(std::string_view s) const { return path.find(s) != std::string::npos; }
  bool path_begins(std::initializer_list<std::string_view> prefixes) const {
    return std::any_of(prefixes.begin(), prefixes.end(), [&](std::string_view p) { return path.starts_with(p); });
  }
};

std::string_view strip_slashes(std::string_view s) {
  while (!s.empty() && s.front() == '/') s.remove_prefix(1);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

// Counts the pieces between slashes that are not empty: "/name/" gives 1, "/a/b" gives 2 and "/"
// gives 0.
std::size_t non_empty_pieces(std::string_view path) {
  std::size_t count = 0, start = 0;
  for (;;) {
    const auto slash = path.find('/', start);
    if ((slash == std::string_view::npos ? path.size() : slash) > start) ++count;
    if (slash == std::string_view::npos) return count;
    start = slash + 1;
  }
}

struct Rule {
  std::vector<std::string_view> domains;  // the host must match one of them
  std::function<bool(const Link&)> condition;
  bool collection;
};

// Tried in order; the first rule whose host and condition both hold decides.
const std::vector<Rule>& rules() {
  // Order matters: youtube.com/watch?v=a&list=b is taken by the first rule as a single video
  // before the playlist rule is reached, and an Instagram "/p/x" link is taken as single before
  // the one-piece profile rule sees it.
  static const std::vector<Rule> kRules = {
      {{kYoutube}, [](const Link& l) { return l.has_pair("v"); }, false},
      {{kYoutubeShort}, [](const Link& l) { return !strip_slashes(l.path).empty(); }, false},
      {{kYoutube, kYoutubeShort}, [](const Link& l) { return l.path_has("/playlist") && l.has_pair("list"); }, true},
      {{kYoutube}, [](const Link& l) { return l.path_begins({"/@", "/c/", "/user/", "/channel/"}); }, true},
      {{kSoundcloud}, [](const Link& l) { return l.path_has("/sets/"); }, true},
      {{kReddit}, [](const Link& l) { return l.path_has("/gallery/"); }, true},
      {{kVimeo}, [](const Link& l) { return l.path_begins({"/showcase/", "/channels/"}); }, true},
      {{kTiktok},
       [](const Link& l) {
         // A profile path such as "/@name" is a collection, but "/@name/video/1" or a live page
         // under it is a single item.
         return l.path_begins({"/@"}) && !l.path_has("/video/") && !l.path_has("/photo/") && !l.path_has("/live");
       },
       true},
      {{kInstagram},
       [](const Link& l) { return l.path_begins({"/p/", "/reel/", "/tv/", "/stories/", "/explore", "/accounts"}); },
       false},
      {{kInstagram}, [](const Link& l) { return non_empty_pieces(l.path) == 1; }, true},
  };
  return kRules;
}

}  // namespace

Status check_url(std::string_view url) {
  const auto parsed = parse_url(url);
  // A link that parses but has an empty hostname is refused as well.
  if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https") || !parsed->host ||
      parsed->hostname().empty())
    return std::unexpected(AppError::invalid_url());
  return {};
}

bool host_matches(std::string_view host, std::string_view domain) {
  if (host.empty()) return false;
  if (host == domain) return true;
  // The byte before the suffix must be a dot: "m.youtube.com" matches "youtube.com", while
  // "notyoutube.com" does not.
  return host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
}

bool is_collection_url(std::string_view url) {
  const auto parsed = parse_url(url);
  if (!parsed) return false;
  // Only the names of the query pairs are kept; values are dropped and repeated names stay
  // repeated.
  Link link{parsed->hostname(), parsed->pathname(), {}};
  if (parsed->query)
    for (auto& [name, value] : parse_form_urlencoded(*parsed->query)) link.names.push_back(std::move(name));
  for (const auto& rule : rules()) {
    const bool host_ok = std::any_of(rule.domains.begin(), rule.domains.end(),
                                     [&](std::string_view d) { return host_matches(link.host, d); });
    if (host_ok && rule.condition(link)) return rule.collection;
  }
  return false;
}

}  // namespace marqen::downloads
