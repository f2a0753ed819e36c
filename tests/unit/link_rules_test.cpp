/*
 * Table-driven unit tests for three URL rules in marqen::downloads. check_url should accept only
 * http and https links that parse and reject the rest with AppError::invalid_url(). host_matches
 * compares a host with a domain and its subdomains. is_collection_url tells a link to one item
 * from a link to a playlist, channel, set, gallery or profile on several known sites. Each test
 * runs the function on every row of a local case array and streams the input into the failure
 * message, so a failing row can be found by its URL.
 */
#include <gtest/gtest.h>

#include <string>

#include "downloads/link_rules.hpp"

namespace marqen::downloads {
namespace {

TEST(LinkRulesTest, CheckUrl) {
  struct Case {
    std::string url;
    bool accepted;
  };
  // Accepted rows show what the parser tolerates: any letter case in the scheme, surrounding
  // spaces, tabs inside the host, backslashes as slashes, and a missing "//" after the scheme.
  // Rejected rows cover other schemes, strings with no scheme, an empty host, a space or "<" in
  // the host, IPv4 parts above 255, an unclosed IPv6 bracket and a port above 65535.
  const Case cases[] = {
      {"https://www.youtube.com/watch?v=abc", true},
      {"http://example.com", true},
      {"HTTP://EXAMPLE.COM/", true},
      {"HtTpS://example.com/a", true},
      {"  https://example.com/  ", true},  // the parser trims spaces and controls
      {"https://exa\tmple.com/", true},
      {"https:\\\\example.com\\a", true},
      {"https:example.com", true},       // a special scheme finds its host anyway
      {"http://127.0.0.1:8080/x", true},
      {"http://[::1]/x", true},
      {"http://0x7f.1/", true},
      {"https://m\xc3\xbcnchen.de/", true},
      {"https://user:pw@example.com/", true},
      {"ftp://example.com/file", false},
      {"file:///etc/passwd", false},
      {"mailto:someone@example.com", false},
      {"javascript:alert(1)", false},
      {"data:text/html,hi", false},
      {"ws://example.com/", false},
      {"httpx://example.com/", false},
      {"example.com", false},
      {"//example.com/a", false},
      {"not a url", false},
      {"", false},
      {"http://", false},
      {"https:///", false},
      {"http://exa mple.com/", false},
      {"http://a<b/", false},
      {"http://256.256.256.256/", false},
      {"http://[::1/", false},
      {"http://example.com:99999/", false},
      {"http://xn--abc.com/", false},
  };
  // Only acceptance is compared for accepted rows; a rejected row must also carry exactly
  // AppError::invalid_url(), so giving bad URLs a new error kind would break this loop.
  for (const auto& c : cases) {
    const auto r = check_url(c.url);
    EXPECT_EQ(r.has_value(), c.accepted) << c.url;
    // The error is read only when nothing was accepted, because an accepted result has no error to
    // compare.
    if (!r) {
      EXPECT_EQ(r.error(), AppError::invalid_url()) << c.url;
    }
  }
}

TEST(LinkRulesTest, HostMatches) {
  struct Case {
    std::string host, domain;
    bool match;
  };
  // A match needs the host to equal the domain or to end in "." followed by the domain. A plain
  // suffix ("notyoutube.com") or the domain earlier in the host fails. A leading dot counts as
  // that separator, so ".youtube.com" matches.
  const Case cases[] = {
      {"youtube.com", "youtube.com", true},
      {"www.youtube.com", "youtube.com", true},
      {"a.b.youtube.com", "youtube.com", true},
      {"notyoutube.com", "youtube.com", false},
      {"youtube.com.evil.net", "youtube.com", false},
      {"youtube.co", "youtube.com", false},
      {".youtube.com", "youtube.com", true},
      {"", "youtube.com", false},
      {"YouTube.com", "youtube.com", false},  // byte for byte; the parser lowers hosts
  };
  // Both host and domain go into the message, because the same host appears in rows with different
  // expected results.
  for (const auto& c : cases) EXPECT_EQ(host_matches(c.host, c.domain), c.match) << c.host << " / " << c.domain;
}

TEST(LinkRulesTest, SingleItemOrCollection) {
  struct Case {
    std::string url;
    bool collection;
  };
  // On YouTube, a "v" query name, even percent-encoded, makes the link a single item whatever its
  // path. Otherwise "list" on /playlist, or a first path piece of @name, c, user or channel, makes
  // a collection. Names are compared case-sensitively after decoding.
  const Case cases[] = {
      // YouTube: a "v" pair wins over a playlist.
      {"https://www.youtube.com/watch?v=abc", false},
      {"https://www.youtube.com/watch?v=abc&list=PL1", false},
      {"https://www.youtube.com/playlist?v=abc&list=PL1", false},
      {"https://www.youtube.com/playlist?list=PL1", true},
      {"https://m.youtube.com/playlist?list=PL1", true},
      {"https://music.youtube.com/playlist?list=PL1&si=x", true},
      {"https://www.youtube.com/playlist", false},
      {"https://www.youtube.com/playlist?List=PL1", false},
      {"https://www.youtube.com/playlist?list", true},    // a pair without "=" still has its name
      {"https://www.youtube.com/playlist?%6Cist=PL1", true},  // names are decoded
      {"https://www.youtube.com/playlist?li+st=PL1", false},
      {"https://www.youtube.com/watch?%76=abc&list=PL", false},
      {"https://www.youtube.com/@name", true},
      {"https://www.youtube.com/@name/videos", true},
      {"https://www.youtube.com/c/name", true},
      {"https://www.youtube.com/user/name", true},
      {"https://www.youtube.com/channel/UC123", true},
      {"https://www.youtube.com/channelx/UC123", false},
      {"https://www.youtube.com/", false},
      {"https://WWW.YOUTUBE.COM/@Name", true},
      {"https://notyoutube.com/playlist?list=PL1", false},
      {"https://youtube.com.evil.net/@name", false},
      // The short-link domain.
      {"https://youtu.be/abc", false},
      {"https://youtu.be/abc?list=PL1", false},
      {"https://youtu.be/", false},
      {"https://youtu.be//", false},
      {"https://youtu.be/?list=PL1", false},
      {"https://youtu.be//playlist?list=PL1", false},  // the path holds "playlist" after the slashes
      {"https://youtu.be/@x", false},                 // channel paths are the main domain's only
      // SoundCloud, Reddit, Vimeo.
      {"https://soundcloud.com/artist/sets/album", true},
      {"https://m.soundcloud.com/artist/sets/album", true},
      {"https://soundcloud.com/artist/track", false},
      {"https://soundcloud.com/artist/sets", false},
      {"https://www.reddit.com/gallery/abc", true},
      {"https://old.reddit.com/r/x/comments/1/gallery/", true},
      {"https://www.reddit.com/r/x/comments/1/title/", false},
      {"https://vimeo.com/showcase/123", true},
      {"https://vimeo.com/channels/staffpicks", true},
      {"https://vimeo.com/channels", false},
      {"https://vimeo.com/123456", false},
      {"https://player.vimeo.com/showcase/1", true},
      {"https://vimeo.com/x/showcase/1", false},
      // TikTok.
      {"https://www.tiktok.com/@name", true},
      {"https://www.tiktok.com/@name/", true},
      {"https://www.tiktok.com/@name/video/123", false},
      {"https://www.tiktok.com/@name/photo/123", false},
      {"https://www.tiktok.com/@name/live", false},
      {"https://www.tiktok.com/@name/liveevent", false},
      {"https://www.tiktok.com/discover/x", false},
      // Instagram.
      {"https://www.instagram.com/name/", true},
      {"https://www.instagram.com/name", true},
      {"https://www.instagram.com//name//", true},
      {"https://www.instagram.com/", false},
      {"https://www.instagram.com/name/tagged/", false},
      {"https://www.instagram.com/p/abc/", false},
      {"https://www.instagram.com/reel/abc/", false},
      {"https://www.instagram.com/tv/abc/", false},
      {"https://www.instagram.com/stories/name/1/", false},
      {"https://www.instagram.com/explore/tags/x/", false},
      {"https://www.instagram.com/explore", false},
      {"https://www.instagram.com/accounts/login/", false},
      {"https://www.instagram.com/p", true},  // one piece, and not "/p/"
      // Anything else, and what does not parse.
      {"https://example.com/playlist?list=PL1", false},
      {"https://example.com/@name", false},
      {"not a url", false},
      {"", false},
  };
  // Unparsable input, including the empty string, yields false rather than an error, so callers
  // get a plain boolean.
  for (const auto& c : cases) EXPECT_EQ(is_collection_url(c.url), c.collection) << c.url;
}

}  // namespace
}  // namespace marqen::downloads
