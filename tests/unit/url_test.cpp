/*
 * Checks parse_url against a table of rows, each with an input, an optional base, the expected
 * serialisation and the expected host getter. Single parts are then probed on their own: the
 * fields and getters of a parsed Url, replacement of invalid UTF-8, domain_to_ascii,
 * parse_form_urlencoded and percent_decode. The table test parses the base first, then the input
 * against it. For each success it also reparses href() without a base, checking that every
 * serialised URL is a fixed point. A row whose href is kFails expects no result, and for those
 * rows neither href nor host is compared.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "util/url.hpp"

namespace marqen {
namespace {

using namespace std::string_view_literals;

// Inputs and bases are string_view literals with the sv suffix, so embedded NUL bytes count toward
// the length instead of ending the string.
struct UrlCase {
  std::string_view input;
  std::string_view base;              // "" for none
  std::optional<std::string_view> href;  // nothing: the parse fails
  // Empty for failing rows and for URLs without a host, such as a:, mailto: or a file URL with an
  // empty host or localhost.
  std::string_view host;              // the host getter: hostname and a non-default port
};
// Stands for nullopt in the href column, so failing rows read as such in the table.
constexpr std::optional<std::string_view> kFails = std::nullopt;

// Expected values are what a browser's URL object answers for the same input (Node's URL and
// WebKitGTK's, which also agreed with this parser on hundreds of thousands of generated http and
// https links: tests/tools/url_compare.mjs).
constexpr UrlCase kCases[] = {
    // Trimming, tabs and newlines
    {"  \011 http://example.com/ \012"sv, "", "http://example.com/", "example.com"},
    {"http://exa\011mple.com/pa\012th"sv, "", "http://example.com/path", "example.com"},
    {"\000\037http://a/\037 "sv, "", "http://a/", "a"},
    {"http://a/\000b"sv, "", "http://a/%00b", "a"},
    {"http://a/\177b"sv, "", "http://a/%7Fb", "a"},
    {" "sv, "", kFails, ""},
    {""sv, "", kFails, ""},
    // Schemes
    {"HTTP://EXAMPLE.COM/A?B#C"sv, "", "http://example.com/A?B#C", "example.com"},
    {"https://www.youtube.com/watch?v=abc&list=PL1"sv, "", "https://www.youtube.com/watch?v=abc&list=PL1", "www.youtube.com"},
    {"http:"sv, "", kFails, ""},
    {"http://"sv, "", kFails, ""},
    {"https://"sv, "", kFails, ""},
    {"http:/"sv, "", kFails, ""},
    {"http:?x"sv, "", kFails, ""},
    {"http:#x"sv, "", kFails, ""},
    {"http://?x"sv, "", kFails, ""},
    {"http://#x"sv, "", kFails, ""},
    {"http:// a/"sv, "", kFails, ""},
    {"1http://a/"sv, "", kFails, ""},
    {"h.t-t+p://a"sv, "", "h.t-t+p://a", "a"},
    {"h_t://a"sv, "", kFails, ""},
    {":"sv, "", kFails, ""},
    {"a:"sv, "", "a:", ""},
    {"A:B"sv, "", "a:B", ""},
    {"a"sv, "", kFails, ""},
    {"/a"sv, "", kFails, ""},
    {"//a"sv, "", kFails, ""},
    {"?x"sv, "", kFails, ""},
    {"#x"sv, "", kFails, ""},
    // Slashes and backslashes
    {"http:\\\\a\\b\\c"sv, "", "http://a/b/c", "a"},
    {"https:/\\/a/b"sv, "", "https://a/b", "a"},
    {"http:a/b"sv, "", "http://a/b", "a"},
    {"http:/a"sv, "", "http://a/", "a"},
    {"http:///a"sv, "", "http://a/", "a"},
    {"https:////a//b"sv, "", "https://a//b", "a"},
    {"http://a.com\\x"sv, "", "http://a.com/x", "a.com"},
    {"http://a\\b@c/"sv, "", "http://a/b@c/", "a"},
    {"https://a@b\\c@d/"sv, "", "https://a@b/c@d/", "b"},
    {"http://a//b//"sv, "", "http://a//b//", "a"},
    // Dot segments
    {"http://a/b/../c"sv, "", "http://a/c", "a"},
    {"http://a/b/./c"sv, "", "http://a/b/c", "a"},
    {"http://a/b/%2e%2E/c"sv, "", "http://a/c", "a"},
    {"http://a/b/.%2e"sv, "", "http://a/", "a"},
    {"http://a/b/.."sv, "", "http://a/", "a"},
    {"http://a/./"sv, "", "http://a/", "a"},
    {"http://a/../../.."sv, "", "http://a/", "a"},
    {"http://a/b/c/%2e"sv, "", "http://a/b/c/", "a"},
    {"http://a/b/c/."sv, "", "http://a/b/c/", "a"},
    {"http://a/%2e%2e"sv, "", "http://a/", "a"},
    {"http://a/.%2E/b"sv, "", "http://a/b", "a"},
    {"http://a/b/..//c"sv, "", "http://a//c", "a"},
    // Percent-encoding of path, query and fragment
    {"http://a/ b?c d#e f"sv, "", "http://a/%20b?c%20d#e%20f", "a"},
    {"http://a/\"<>`{}|^"sv, "", "http://a/%22%3C%3E%60%7B%7D|%5E", "a"},  // Node 20: "|^"
    {"http://a/?\"<>`{}|^'"sv, "", "http://a/?%22%3C%3E`{}|^%27", "a"},
    {"http://a/#\"<>`{}|^'"sv, "", "http://a/#%22%3C%3E%60{}|^'", "a"},
    {"http://a/ä?ä#ä"sv, "", "http://a/%C3%A4?%C3%A4#%C3%A4", "a"},
    {"http://a/%zz%4"sv, "", "http://a/%zz%4", "a"},
    {"http://a/%41"sv, "", "http://a/%41", "a"},
    {"http://a/%2f/b"sv, "", "http://a/%2f/b", "a"},
    {"http://a/\302\240b"sv, "", "http://a/%C2%A0b", "a"},
    {"http://a/?é"sv, "", "http://a/?%C3%A9", "a"},
    {"http://a/#é"sv, "", "http://a/#%C3%A9", "a"},
    {"http://a/b;c=d/e"sv, "", "http://a/b;c=d/e", "a"},
    {"http://a/b@c"sv, "", "http://a/b@c", "a"},
    {"http://a:1/b:c"sv, "", "http://a:1/b:c", "a:1"},
    {"http://a/b?c#d e"sv, "", "http://a/b?c#d%20e", "a"},
    {"HTTPS://Ü.COM:443/ü?ü#ü"sv, "", "https://xn--tda.com/%C3%BC?%C3%BC#%C3%BC", "xn--tda.com"},
    // Query and fragment
    {"http://a/?q=1&r=2#h"sv, "", "http://a/?q=1&r=2#h", "a"},
    {"http://a?q"sv, "", "http://a/?q", "a"},
    {"http://a#h"sv, "", "http://a/#h", "a"},
    {"http://a/?#"sv, "", "http://a/?#", "a"},
    {"http://a/?"sv, "", "http://a/?", "a"},
    {"http://a/#"sv, "", "http://a/#", "a"},
    {"http://a/?q#h#h2"sv, "", "http://a/?q#h#h2", "a"},
    {"http://a/?a%zzb"sv, "", "http://a/?a%zzb", "a"},
    {"http://a/?%2"sv, "", "http://a/?%2", "a"},
    {"http://a/b?c=d&e=f;g"sv, "", "http://a/b?c=d&e=f;g", "a"},
    {"http://a/?q=%zz+x"sv, "", "http://a/?q=%zz+x", "a"},
    // User information
    {"http://user:pass@a/"sv, "", "http://user:pass@a/", "a"},
    {"http://us er:pa ss@a/"sv, "", "http://us%20er:pa%20ss@a/", "a"},
    {"http://@a/"sv, "", "http://a/", "a"},
    {"http://:@a/"sv, "", "http://a/", "a"},
    {"http://a@b@c/"sv, "", "http://a%40b@c/", "c"},
    {"http://a:b:c@d/"sv, "", "http://a:b%3Ac@d/", "d"},
    {"http://user@/"sv, "", kFails, ""},
    {"http://@/"sv, "", kFails, ""},
    {"http://:@/"sv, "", kFails, ""},
    {"http://ü:ü@a/"sv, "", "http://%C3%BC:%C3%BC@a/", "a"},
    // Ports
    {"http://a:80/"sv, "", "http://a/", "a"},
    {"https://a:443/"sv, "", "https://a/", "a"},
    {"https://a:80/"sv, "", "https://a:80/", "a:80"},
    {"http://a:0/"sv, "", "http://a:0/", "a:0"},
    {"http://a:65535/"sv, "", "http://a:65535/", "a:65535"},
    {"http://a:65536/"sv, "", kFails, ""},
    {"http://a:/"sv, "", "http://a/", "a"},
    {"http://a:8a/"sv, "", kFails, ""},
    {"http://a:00000000000080/"sv, "", "http://a/", "a"},
    {"ws://a:80/"sv, "", "ws://a/", "a"},
    {"wss://a:443/x"sv, "", "wss://a/x", "a"},
    {"ftp://a:21/"sv, "", "ftp://a/", "a"},
    {"ftp://a:22/"sv, "", "ftp://a:22/", "a:22"},
    {"http://a:8080"sv, "", "http://a:8080/", "a:8080"},
    {"http://a:8080?x"sv, "", "http://a:8080/?x", "a:8080"},
    {"http://a.com:0080/"sv, "", "http://a.com/", "a.com"},
    {"http://[::]:0/"sv, "", "http://[::]:0/", "[::]:0"},
    // IPv4 hosts
    {"http://1.2.3.4/"sv, "", "http://1.2.3.4/", "1.2.3.4"},
    {"http://1.2.3/"sv, "", "http://1.2.0.3/", "1.2.0.3"},
    {"http://1.2/"sv, "", "http://1.0.0.2/", "1.0.0.2"},
    {"http://1/"sv, "", "http://0.0.0.1/", "0.0.0.1"},
    {"http://0x7f.1/"sv, "", "http://127.0.0.1/", "127.0.0.1"},
    {"http://0x7F.0.0.1/"sv, "", "http://127.0.0.1/", "127.0.0.1"},
    {"http://0177.0.0.1/"sv, "", "http://127.0.0.1/", "127.0.0.1"},
    {"http://08.1.1.1/"sv, "", kFails, ""},
    {"http://09/"sv, "", kFails, ""},
    {"http://1.2.3.4./"sv, "", "http://1.2.3.4/", "1.2.3.4"},
    {"http://1.2.3.4../"sv, "", "http://1.2.3.4../", "1.2.3.4.."},
    {"http://4294967295/"sv, "", "http://255.255.255.255/", "255.255.255.255"},
    {"http://4294967296/"sv, "", kFails, ""},
    {"http://0xffffffff/"sv, "", "http://255.255.255.255/", "255.255.255.255"},
    {"http://0x100000000/"sv, "", kFails, ""},
    {"http://256.1.1.1/"sv, "", kFails, ""},
    {"http://1.256.1.1/"sv, "", kFails, ""},
    {"http://1.2.3.256/"sv, "", kFails, ""},
    {"http://1.2.65536/"sv, "", kFails, ""},
    {"http://1.2.65535/"sv, "", "http://1.2.255.255/", "1.2.255.255"},
    {"http://0x/"sv, "", "http://0.0.0.0/", "0.0.0.0"},
    {"http://0x.0x.0/"sv, "", "http://0.0.0.0/", "0.0.0.0"},
    {"http://0xgg/"sv, "", "http://0xgg/", "0xgg"},
    {"http://a.0x/"sv, "", kFails, ""},
    {"http://a.1/"sv, "", kFails, ""},
    {"http://a.1a/"sv, "", "http://a.1a/", "a.1a"},
    {"http://1.a/"sv, "", "http://1.a/", "1.a"},
    {"http://a.b.1/"sv, "", kFails, ""},
    {"http://1.2.3.4.5/"sv, "", kFails, ""},
    {"http://00000000000000000000001/"sv, "", "http://0.0.0.1/", "0.0.0.1"},
    {"http://%31%32%37.0.0.1/"sv, "", "http://127.0.0.1/", "127.0.0.1"},
    {"http://%30x7f.1/"sv, "", "http://127.0.0.1/", "127.0.0.1"},
    {"http://0x7f.1%2E/"sv, "", "http://127.0.0.1/", "127.0.0.1"},
    {"http://１２７.０.０.１/"sv, "", "http://127.0.0.1/", "127.0.0.1"},
    {"http://127.0.0.1./"sv, "", "http://127.0.0.1/", "127.0.0.1"},
    // IPv6 hosts
    {"http://[::1]/"sv, "", "http://[::1]/", "[::1]"},
    {"http://[::]/"sv, "", "http://[::]/", "[::]"},
    {"http://[1:2:3:4:5:6:7:8]/"sv, "", "http://[1:2:3:4:5:6:7:8]/", "[1:2:3:4:5:6:7:8]"},
    {"http://[1:0:0:2::3:0]/"sv, "", "http://[1::2:0:0:3:0]/", "[1::2:0:0:3:0]"},
    {"http://[0:0:1::]/"sv, "", "http://[0:0:1::]/", "[0:0:1::]"},
    {"http://[::1.2.3.4]/"sv, "", "http://[::102:304]/", "[::102:304]"},
    {"http://[::ffff:127.0.0.1]:8080/x"sv, "", "http://[::ffff:7f00:1]:8080/x", "[::ffff:7f00:1]:8080"},
    {"http://[1::2::3]/"sv, "", kFails, ""},
    {"http://[1:2:3:4:5:6:7:8:9]/"sv, "", kFails, ""},
    {"http://[::1.2.3]/"sv, "", kFails, ""},
    {"http://[::1.2.3.4.5]/"sv, "", kFails, ""},
    {"http://[::01.2.3.4]/"sv, "", kFails, ""},
    {"http://[::1]x/"sv, "", kFails, ""},
    {"http://[::1]%41/"sv, "", kFails, ""},
    {"http://[::1/"sv, "", kFails, ""},
    {"http://[:1]/"sv, "", kFails, ""},
    {"http://[1:]/"sv, "", kFails, ""},
    {"http://[ABCD::]/"sv, "", "http://[abcd::]/", "[abcd::]"},
    {"http://[0::0:0:0:0:0:1]/"sv, "", "http://[::1]/", "[::1]"},
    {"http://[1:0:0:0:1:0:0:0]/"sv, "", "http://[1::1:0:0:0]/", "[1::1:0:0:0]"},
    {"http://[::127.0.0.1]/"sv, "", "http://[::7f00:1]/", "[::7f00:1]"},
    {"http://[1:2:3:4:5:6:1.2.3.4]/"sv, "", "http://[1:2:3:4:5:6:102:304]/", "[1:2:3:4:5:6:102:304]"},
    {"http://[1:2:3:4:5:6:7:1.2.3.4]/"sv, "", kFails, ""},
    {"http://[%3A%3A1]/"sv, "", kFails, ""},
    {"http://[::1]:80/"sv, "", "http://[::1]/", "[::1]"},
    // Domains and forbidden code points
    {"http://EXAMPLE.com./"sv, "", "http://example.com./", "example.com."},
    {"http://a..b/"sv, "", "http://a..b/", "a..b"},
    {"http://.a/"sv, "", "http://.a/", ".a"},
    {"http://./"sv, "", "http://./", "."},
    {"http://../"sv, "", "http://../", ".."},
    {"http://ex%41mple.com/"sv, "", "http://example.com/", "example.com"},
    {"http://ex%2541mple.com/"sv, "", kFails, ""},
    {"http://a%2Eb/"sv, "", "http://a.b/", "a.b"},
    {"http://a%2eb%2E/"sv, "", "http://a.b./", "a.b."},
    {"http://a%00b/"sv, "", kFails, ""},
    {"http://a b/"sv, "", kFails, ""},
    {"http://a<b/"sv, "", kFails, ""},
    {"http://a>b/"sv, "", kFails, ""},
    {"http://a^b/"sv, "", kFails, ""},
    {"http://a|b/"sv, "", kFails, ""},
    {"http://a%/"sv, "", kFails, ""},
    {"http://a%25/"sv, "", kFails, ""},
    {"http://a%7C/"sv, "", kFails, ""},
    {"http://a_b.com/"sv, "", "http://a_b.com/", "a_b.com"},
    {"http://a*b/"sv, "", "http://a*b/", "a*b"},
    {"http://a!$&'()*+,;=b/"sv, "", "http://a!$&'()*+,;=b/", "a!$&'()*+,;=b"},
    {"http://a~b/"sv, "", "http://a~b/", "a~b"},
    {"http://a\"b/"sv, "", "http://a\"b/", "a\"b"},
    {"http://a`b/"sv, "", "http://a`b/", "a`b"},
    {"http://a{b}/"sv, "", "http://a{b}/", "a{b}"},
    {"http://a\302\240b/"sv, "", kFails, ""},
    {"http://a\343\200\200b/"sv, "", kFails, ""},
    {"http://ab--c.com/"sv, "", "http://ab--c.com/", "ab--c.com"},
    {"http://-a.com/"sv, "", "http://-a.com/", "-a.com"},
    {"http://a-.com/"sv, "", "http://a-.com/", "a-.com"},
    {"http://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.com/"sv, "", "http://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.com/", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.com"},
    // Internationalised domains
    {"http://münchen.de/"sv, "", "http://xn--mnchen-3ya.de/", "xn--mnchen-3ya.de"},
    {"http://MÜNCHEN.DE/"sv, "", "http://xn--mnchen-3ya.de/", "xn--mnchen-3ya.de"},
    {"http://faß.de/"sv, "", "http://xn--fa-hia.de/", "xn--fa-hia.de"},
    {"http://xn--fa-hia.de/"sv, "", "http://xn--fa-hia.de/", "xn--fa-hia.de"},
    {"http://xn--zca.com/"sv, "", "http://xn--zca.com/", "xn--zca.com"},
    {"http://XN--ZCA.com/"sv, "", "http://xn--zca.com/", "xn--zca.com"},
    {"http://xn--Tda.com/"sv, "", "http://xn--tda.com/", "xn--tda.com"},
    {"http://xn--abc.com/"sv, "", kFails, ""},
    {"http://xn--/"sv, "", kFails, ""},
    {"http://xn--a/"sv, "", kFails, ""},
    {"http://ü。com/"sv, "", "http://xn--tda.com/", "xn--tda.com"},
    {"http://ü．com/"sv, "", "http://xn--tda.com/", "xn--tda.com"},
    {"http://ü｡com/"sv, "", "http://xn--tda.com/", "xn--tda.com"},
    {"http://a.\302\255.com/"sv, "", "http://a..com/", "a..com"},
    {"http://\302\255/"sv, "", kFails, ""},
    {"http://ﬀ.com/"sv, "", "http://ff.com/", "ff.com"},
    {"http://ab--ü.com/"sv, "", "http://xn--ab---3ra.com/", "xn--ab---3ra.com"},
    {"http://-ü.com/"sv, "", "http://xn----eha.com/", "xn----eha.com"},
    {"http://ü-.com/"sv, "", "http://xn----dha.com/", "xn----dha.com"},
    {"http://ab--ü-.com/"sv, "", "http://xn--ab----nva.com/", "xn--ab----nva.com"},
    {"http://a-b-ü.com/"sv, "", "http://xn--a-b--3ra.com/", "xn--a-b--3ra.com"},
    {"http://xn--ab---3ra.com/"sv, "", "http://xn--ab---3ra.com/", "xn--ab---3ra.com"},
    {"http://xn--ab---3ra.xn--tda/"sv, "", "http://xn--ab---3ra.xn--tda/", "xn--ab---3ra.xn--tda"},
    {"http://日本.jp/"sv, "", "http://xn--wgv71a.jp/", "xn--wgv71a.jp"},
    {"http://例え.テスト/"sv, "", "http://xn--r8jz45g.xn--zckzah/", "xn--r8jz45g.xn--zckzah"},
    {"http://пример.рф/"sv, "", "http://xn--e1afmkfd.xn--p1ai/", "xn--e1afmkfd.xn--p1ai"},
    {"http://%ef%bf%bd/"sv, "", kFails, ""},
    {"http://%ff/"sv, "", kFails, ""},
    {"http://\357\277\275/"sv, "", kFails, ""},
    {"http://ǅ.com/"sv, "", "http://xn--d-toa.com/", "xn--d-toa.com"},
    {"http://a\342\200\214b.com/"sv, "", kFails, ""},
    {"http://a\342\200\215b/"sv, "", kFails, ""},
    {"http://ex ample.ü/"sv, "", kFails, ""},
    {"http://Ｇｏ.com/"sv, "", "http://go.com/", "go.com"},
    {"http://＜/"sv, "", kFails, ""},
    {"http://ü%41.com/"sv, "", "http://xn--a-dha.com/", "xn--a-dha.com"},
    {"https://ü.com"sv, "", "https://xn--tda.com/", "xn--tda.com"},
    {"http://$ü.com/"sv, "", "http://xn--$-eha.com/", "xn--$-eha.com"},
    {"http://a*ü(b).de/"sv, "", "http://xn--a*(b)-lva.de/", "xn--a*(b)-lva.de"},
    {"http://ü_ü.de/"sv, "", "http://xn--_-dhab.de/", "xn--_-dhab.de"},
    {"http://a.%00ü/"sv, "", kFails, ""},
    {"http://%00ü/"sv, "", kFails, ""},
    {"http://xn--ß/"sv, "", kFails, ""},
    {"http://xn--\302\255.com/"sv, "", kFails, ""},
    {"http://ｘｎ－－ｔｄａ.com/"sv, "", "http://xn--tda.com/", "xn--tda.com"},
    {"http://xn--ü.com/"sv, "", kFails, ""},
    {"http://ü.xn--tda/"sv, "", "http://xn--tda.xn--tda/", "xn--tda.xn--tda"},
    // Symbols and emoji, labels longer than DNS allows, right-to-left labels, joiners, A-labels
    {"http://☃.net/"sv, "", "http://xn--n3h.net/", "xn--n3h.net"},
    {"http://%E2%98%83.net/"sv, "", "http://xn--n3h.net/", "xn--n3h.net"},
    {"http://xn--n3h.net/"sv, "", "http://xn--n3h.net/", "xn--n3h.net"},
    {"http://💩.la/"sv, "", "http://xn--ls8h.la/", "xn--ls8h.la"},
    {"http://xn--ls8h.la/"sv, "", "http://xn--ls8h.la/", "xn--ls8h.la"},
    {"https://♥.example/"sv, "", "https://xn--g6h.example/", "xn--g6h.example"},
    {"http://🇩🇪.de/"sv, "", "http://xn--h77hc.de/", "xn--h77hc.de"},
    {"http://👍🏽.com/"sv, "", "http://xn--on8h5e.com/", "xn--on8h5e.com"},
    {"http://©.com/"sv, "", "http://xn--gba.com/", "xn--gba.com"},
    {"http://½.com/"sv, "", "http://xn--12-c6t.com/", "xn--12-c6t.com"},
    {"http://™.com/"sv, "", "http://tm.com/", "tm.com"},
    {"http://\357\264\276/"sv, "", "http://xn--w26c/", "xn--w26c"},
    {"http://a\343\200\202☃/"sv, "", "http://a.xn--n3h/", "a.xn--n3h"},
    {"http://üüüüüüüüüüüüüüüüüüüüüüüüüüüüüüüüüüüüüüüüüüüüüüüüüüüüüüüüüüüüüüüüüüüüüü.com/"sv, "", "http://xn--tdaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.com/", "xn--tdaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.com"},
    {"http://xn--tdaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.com/"sv, "", "http://xn--tdaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.com/", "xn--tdaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.com"},
    {"http://aüüüüüüüüüüüüüüüüüüüüaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.de/"sv, "", "http://xn--aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa-jjfaaaaaaaaaaaaaaaaaaa.de/", "xn--aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa-jjfaaaaaaaaaaaaaaaaaaa.de"},
    {"http://ς.gr/"sv, "", "http://xn--3xa.gr/", "xn--3xa.gr"},
    {"http://xn--3xa.gr/"sv, "", "http://xn--3xa.gr/", "xn--3xa.gr"},
    {"http://مثال.إختبار/"sv, "", "http://xn--mgbh0fb.xn--kgbechtv/", "xn--mgbh0fb.xn--kgbechtv"},
    {"http://xn--mgbh0fb.xn--kgbechtv/"sv, "", "http://xn--mgbh0fb.xn--kgbechtv/", "xn--mgbh0fb.xn--kgbechtv"},
    {"http://עברית.com/"sv, "", "http://xn--5dbqzzl.com/", "xn--5dbqzzl.com"},
    {"http://א1/"sv, "", "http://xn--1-zhc/", "xn--1-zhc"},
    {"http://א\326\260/"sv, "", "http://xn--7cb7d/", "xn--7cb7d"},
    {"http://xn--4db.com/"sv, "", "http://xn--4db.com/", "xn--4db.com"},
    {"http://אa/"sv, "", kFails, ""},
    {"http://٣a/"sv, "", kFails, ""},
    {"http://ا-/"sv, "", kFails, ""},
    {"http://ا١۱/"sv, "", kFails, ""},
    {"http://क\340\245\215\342\200\214ष/"sv, "", "http://xn--11b2ezcs70k/", "xn--11b2ezcs70k"},
    {"http://क\340\245\215\342\200\215ष/"sv, "", "http://xn--11b2ezcw70k/", "xn--11b2ezcw70k"},
    {"http://ب\342\200\214ب/"sv, "", "http://xn--ngba799q/", "xn--ngba799q"},
    {"http://x\342\200\215n/"sv, "", kFails, ""},
    {"http://\314\201a/"sv, "", kFails, ""},
    {"http://a.\314\201/"sv, "", kFails, ""},
    {"http://xn--1ug.com/"sv, "", kFails, ""},
    {"http://xn--0ug.com/"sv, "", kFails, ""},
    {"http://xn--a-mgb/"sv, "", "http://xn--a-mgb/", "xn--a-mgb"},
    {"http://XN--N3H.net/"sv, "", "http://xn--n3h.net/", "xn--n3h.net"},
    {"http://xn--ls8h.xn--n3h/"sv, "", "http://xn--ls8h.xn--n3h/", "xn--ls8h.xn--n3h"},
    {"http://xn--tda.xn--/"sv, "", kFails, ""},
    {"http://xn--.com/"sv, "", kFails, ""},
    {"http://xn--xda/"sv, "", kFails, ""},
    {"http://ab--c.xn--ab--c/"sv, "", kFails, ""},
    // Node 20 (its URL brings its own IDNA code) skips the bidi rule and most A-label checks,
    // and lacks a few newer code points; these are the answers of WebKitGTK, the window's
    // engine, which follows UTS #46 as the URL Standard asks. Node's answer is noted.
    {"http://١٢٣.com/"sv, "", kFails, ""},  // Node: xn--9hbcd.com
    {"http://٥/"sv, "", kFails, ""},  // Node: xn--eib
    {"http://xn--eib/"sv, "", kFails, ""},  // Node: xn--eib
    {"http://a.١/"sv, "", kFails, ""},  // Node: a.xn--9hb
    {"http://1.א/"sv, "", kFails, ""},  // Node: 1.xn--4db
    {"http://a-.א/"sv, "", kFails, ""},  // Node: a-.xn--4db
    {"http://aא/"sv, "", kFails, ""},  // Node: xn--a-0hc
    {"http://-ߓ/"sv, "", kFails, ""},  // Node: xn----gcd
    {"http://xn--ab-/"sv, "", kFails, ""},  // Node: xn--ab-
    {"http://xn--a-/"sv, "", kFails, ""},  // Node: xn--a-
    {"http://xn--ss-/"sv, "", kFails, ""},  // Node: xn--ss-
    {"http://xn--xn--a-/"sv, "", kFails, ""},  // Node: xn--xn--a-
    {"http://xn--ab--c-/"sv, "", kFails, ""},  // Node: xn--ab--c-
    {"http://xn--n3h-.net/"sv, "", kFails, ""},  // Node: xn--n3h-.net
    {"http://\330\235ރ/"sv, "", "http://xn--cgb03e/", "xn--cgb03e"},  // Node: fails
    {"http://xn--cgb03e/"sv, "", "http://xn--cgb03e/", "xn--cgb03e"},  // Node: fails
    {"http://xn--fxbcrtr4s/"sv, "", "http://xn--fxbcrtr4s/", "xn--fxbcrtr4s"},  // Node: fails
    // file URLs
    {"file:///C:/x"sv, "", "file:///C:/x", ""},
    {"file:///C|/x/../../y"sv, "", "file:///C:/y", ""},
    {"file://localhost/x"sv, "", "file:///x", ""},
    {"file://host/x"sv, "", "file://host/x", "host"},
    {"file:c:\\x"sv, "", "file:///c:/x", ""},
    {"file:/x"sv, "", "file:///x", ""},
    {"file:x"sv, "", "file:///x", ""},
    {"file://C:/x"sv, "", "file:///C:/x", ""},
    {"file:///x/../../y"sv, "", "file:///y", ""},
    {"file://LOCALHOST/a"sv, "", "file:///a", ""},
    {"file://1.2.3/a"sv, "", "file://1.2.0.3/a", "1.2.0.3"},
    {"file:///./C:/x"sv, "", "file:///C:/x", ""},
    {"file:?q"sv, "", "file:///?q", ""},
    {"file:#f"sv, "", "file:///#f", ""},
    {"file://[::1]/x"sv, "", "file://[::1]/x", "[::1]"},
    // Other schemes
    {"mailto:a@b.com"sv, "", "mailto:a@b.com", ""},
    {"javascript:alert(1)"sv, "", "javascript:alert(1)", ""},
    {"data:text/plain,hi"sv, "", "data:text/plain,hi", ""},
    {"sc://a/b"sv, "", "sc://a/b", "a"},
    {"sc://ü/"sv, "", "sc://%C3%BC/", "%C3%BC"},
    {"sc://Ü/"sv, "", "sc://%C3%9C/", "%C3%9C"},
    {"sc://a b/"sv, "", kFails, ""},
    {"sc://a%20b/"sv, "", "sc://a%20b/", "a%20b"},
    {"sc:"sv, "", "sc:", ""},
    {"sc:/"sv, "", "sc:/", ""},
    {"sc://"sv, "", "sc://", ""},
    {"sc:///"sv, "", "sc:///", ""},
    {"sc://@/"sv, "", kFails, ""},
    {"sc://a:/"sv, "", "sc://a/", "a"},
    {"sc://a:99999/"sv, "", kFails, ""},
    {"sc://[::1]/"sv, "", "sc://[::1]/", "[::1]"},
    {"sc://a/./b/../c"sv, "", "sc://a/c", "a"},
    {"sc:a b ?x"sv, "", "sc:a b%20?x", ""},  // Node 20: "a b ?x"
    {"sc:a b #x"sv, "", "sc:a b%20#x", ""},  // Node 20: "a b #x"
    {"sc:\\a\\b"sv, "", "sc:\\a\\b", ""},
    {"about:blank"sv, "", "about:blank", ""},
    {"blob:http://a/b"sv, "", "blob:http://a/b", ""},
    {"non-spec:/.//p"sv, "", "non-spec:/.//p", ""},
    {"non-spec:/..//p"sv, "", "non-spec:/.//p", ""},
    {"web+demo:/x"sv, "", "web+demo:/x", ""},
    {"ftp://a/b"sv, "", "ftp://a/b", "a"},
    {"ws://a/b"sv, "", "ws://a/b", "a"},
    {"wss://a"sv, "", "wss://a/", "a"},
    // Relative to a base
    {"b"sv, "http://a/c/d", "http://a/c/b", "a"},
    {"../x"sv, "http://a/b/c/d", "http://a/b/x", "a"},
    {"//x/y"sv, "https://a/b", "https://x/y", "x"},
    {"?q"sv, "http://a/b?c#d", "http://a/b?q", "a"},
    {"#f"sv, "http://a/b?c#d", "http://a/b?c#f", "a"},
    {""sv, "http://a/b?c#d", "http://a/b?c", "a"},
    {"/x"sv, "file:///C:/a/b", "file:///C:/x", ""},
    {"x"sv, "file:///C:/", "file:///C:/x", ""},
    {".."sv, "file:///C:/", "file:///C:/", ""},
    {"\\x"sv, "http://a/b/c", "http://a/x", "a"},
    {"#x"sv, "mailto:a@b", "mailto:a@b#x", ""},
    {"x"sv, "mailto:a@b", kFails, ""},
    {"http:b"sv, "http://a/c", "http://a/b", "a"},
    {"https:b"sv, "http://a/c", "https://b/", "b"},
    {"C|/x"sv, "file:///D:/y", "file:///C:/x", ""},
    {"/C|/x"sv, "file:///D:/y", "file:///C:/x", ""},
    {"//C|/x"sv, "file://host/y", "file:///C:/x", ""},
    {"?x"sv, "sc://a/b", "sc://a/b?x", "a"},
    {"//h"sv, "sc://a/b", "sc://h", "h"},
};

// Rows run in table order and share no state. The first ASSERT that fails ends the whole test, so
// later rows go unchecked until that one passes.
TEST(UrlTest, AgreesWithTheBrowserParser) {
  for (const auto& c : kCases) {
    // The brackets show exactly where the input starts and ends, so leading or trailing spaces and
    // control characters in a failing row are visible.
    SCOPED_TRACE(testing::Message() << "input [" << c.input << "] base [" << c.base << "]");
    std::optional<Url> base;
    if (!c.base.empty()) {
      base = parse_url(c.base);
      // Every base in the table must itself parse, or the test stops here.
      ASSERT_TRUE(base.has_value());
    }
    const auto url = parse_url(c.input, base ? &*base : nullptr);
    if (!c.href) {
      // The message after << is built only when the expectation fails, that is when url does hold
      // a value. The dereference therefore runs only then, and it shows what was wrongly accepted.
      EXPECT_FALSE(url.has_value()) << url->href();
      continue;
    }
    // Fatal, because the lines below dereference url.
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->href(), *c.href);
    EXPECT_EQ(url->host_port(), c.host);
    // A serialised URL parses back to itself.
    const auto again = parse_url(url->href());
    ASSERT_TRUE(again.has_value());
    // Canonical forms must be stable. For example, 1:0:0:2::3:0 expands to 1,0,0,2,0,0,3,0. It has
    // two zero runs of length two, and the first is compressed, giving 1::2:0:0:3:0, which
    // serialises the same way again.
    EXPECT_EQ(again->href(), url->href());
  }
}

// One URL touches every part. Scheme and host are lowercased, but username and password keep their
// case. Dot segments are resolved, so /a/./b/../c becomes /a/c. Port 8443 is kept because it is
// not the https default of 443.
TEST(UrlTest, ExposesTheParts) {
  const auto url = parse_url("HTTPS://User:Pw@Sub.Example.COM:8443/a/./b/../c?x=1&y#frag");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->scheme, "https");
  // protocol is the scheme with its colon, while scheme holds the bare name.
  EXPECT_EQ(url->protocol(), "https:");
  EXPECT_EQ(url->username, "User");
  EXPECT_EQ(url->password, "Pw");
  // hostname is the lowercased domain without the port; the host field separately records that it
  // was parsed as a domain.
  EXPECT_EQ(url->hostname(), "sub.example.com");
  ASSERT_TRUE(url->host.has_value());
  EXPECT_EQ(url->host->kind, UrlHost::Kind::Domain);
  EXPECT_EQ(url->port, 8443);
  EXPECT_EQ(url->pathname(), "/a/c");
  // search and hash keep their leading ? and #. The query x=1&y is kept as written, including a
  // name with no value.
  EXPECT_EQ(url->search(), "?x=1&y");
  EXPECT_EQ(url->hash(), "#frag");
  // https is one of the special schemes, which get default ports and the host and path rules
  // above.
  EXPECT_TRUE(url->is_special());

  const auto v4 = parse_url("http://0x7f.1/");
  ASSERT_TRUE(v4 && v4->host);
  EXPECT_EQ(v4->host->kind, UrlHost::Kind::Ipv4);
  EXPECT_EQ(v4->host->ipv4, 0x7f000001u);

  // Without // after the scheme there is no host, and the path is opaque. pathname returns the
  // text after the colon as it stands, with no leading slash.
  const auto mail = parse_url("mailto:someone@example.com");
  ASSERT_TRUE(mail.has_value());
  EXPECT_FALSE(mail->host.has_value());
  EXPECT_TRUE(mail->has_opaque_path);
  EXPECT_EQ(mail->pathname(), "someone@example.com");
}

// Path, query and fragment each hold one malformed byte sequence. Each sequence becomes a single
// replacement character, written percent-encoded, even the two-byte sequence in the fragment.
TEST(UrlTest, InvalidUtf8IsReadAsReplacementCharacters) {
  const auto url = parse_url("http://a/\xff?\xc3#\xe2\x82");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->href(), "http://a/%EF%BF%BD?%EF%BF%BD#%EF%BF%BD");
  // In the host, the same kind of malformed byte is not encoded but makes the whole parse fail.
  EXPECT_FALSE(parse_url("http://\xff/").has_value());
}

// domain_to_ascii runs the same host conversion on its own and returns an optional, empty when a
// label cannot be converted or is not valid.
TEST(UrlTest, DomainToAscii) {
  EXPECT_EQ(domain_to_ascii("M\xc3\x9cnchen.DE"), "xn--mnchen-3ya.de");
  // Case is folded and a trailing dot is kept, so the root label survives as written.
  EXPECT_EQ(domain_to_ascii("Example.COM."), "example.com.");
  EXPECT_EQ(domain_to_ascii("\xc3\xbc\xe3\x80\x82" "com"), "xn--tda.com");  // ideographic full stop
  // An empty name fails rather than yielding an empty host.
  EXPECT_FALSE(domain_to_ascii("").has_value());
  EXPECT_FALSE(domain_to_ascii("\xc2\xad").has_value());  // maps to nothing
  EXPECT_FALSE(domain_to_ascii("xn--abc").has_value());   // not a valid A-label
  EXPECT_EQ(domain_to_ascii("\xe2\x98\x83.net"), "xn--n3h.net");
  EXPECT_FALSE(domain_to_ascii("1.\xd7\x90").has_value());  // a digit first in a bidi name
  // No DNS limits: a 70-letter label, a name of over 253 bytes, empty labels.
  std::string label;
  // Repeating the two-byte sequence 70 times gives one 70-character label of 140 bytes.
  for (int i = 0; i < 70; ++i) label += "\xc3\xbc";
  const auto long_name = domain_to_ascii(label + "." + label + "." + label + "." + label);
  ASSERT_TRUE(long_name.has_value());
  // Each label encodes to 76 ASCII bytes: the four-byte xn-- prefix plus 72. Four labels and three
  // dots make 4 × 76 + 3 = 307 bytes. That is past both the 63-byte label and 253-byte name limits
  // of DNS, and neither limit is applied here.
  EXPECT_EQ(long_name->size(), 4 * 76 + 3);
  // Empty labels and the trailing dot pass through untouched; only the non-ASCII label is
  // converted.
  EXPECT_EQ(domain_to_ascii("a..\xc3\xbc."), "a..xn--tda.");
}

// Pieces are split on &, and empty pieces are dropped. Each piece splits at its first = only, so
// a=b=c keeps b=c as the value. + turns into a space before percent-decoding, which is why %2B
// still yields a literal +. Malformed escapes stay as text, and bytes that decode to invalid UTF-8
// become a replacement character.
TEST(UrlTest, FormUrlencodedPairs) {
  struct Case {
    std::string_view text;
    std::vector<std::pair<std::string, std::string>> pairs;
  };
  const Case cases[] = {
      {"", {}},
      {"v=abc&list=PL1", {{"v", "abc"}, {"list", "PL1"}}},
      {"&&a=1&&", {{"a", "1"}}},
      {"a", {{"a", ""}}},
      {"=x", {{"", "x"}}},
      {"a=b=c", {{"a", "b=c"}}},
      {"a+b=c+d", {{"a b", "c d"}}},
      {"%76=1", {{"v", "1"}}},
      {"a%2Bb=%2B", {{"a+b", "+"}}},
      {"%zz=%4", {{"%zz", "%4"}}},
      {"%C3%BC=%FF", {{"\xc3\xbc", "\xef\xbf\xbd"}}},
      {"v=1&v=2", {{"v", "1"}, {"v", "2"}}},
  };
  // The whole vector is compared, so order and repeated names both matter; v=1&v=2 stays two
  // pairs, in order.
  for (const auto& c : cases) EXPECT_EQ(parse_form_urlencoded(c.text), c.pairs) << c.text;
}

// Valid escapes of either case decode, so %41 gives A and %4a gives J. %zz, a lone %4 and a
// trailing % stay as written.
TEST(UrlTest, PercentDecode) {
  EXPECT_EQ(percent_decode("a%41%4a%zz%4%"), "aAJ%zz%4%");
  // %00 decodes to a real NUL byte. The expected value is built as a one-character std::string,
  // because a C string literal would end at the NUL.
  EXPECT_EQ(percent_decode("%00"), std::string(1, '\0'));
}

}  // namespace
}  // namespace marqen
