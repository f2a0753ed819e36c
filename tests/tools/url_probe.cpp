// Reads one JSON string per line (a link) and writes one JSON line per link: null when the link
// does not parse, otherwise [href, host]. The comparison script feeds it and a browser-grade
// parser the same links.
#include <iostream>
#include <string>

#include "util/json.hpp"
#include "util/url.hpp"

int main() {
  std::ios::sync_with_stdio(false);
  std::string line;
  while (std::getline(std::cin, line)) {
    const auto input = marqen::Json::parse(line, nullptr, false);
    if (!input.is_string()) {
      std::cout << "\"bad input\"\n";
      continue;
    }
    const auto url = marqen::parse_url(input.get<std::string>());
    std::cout << (url ? marqen::dump_json(marqen::Json::array({url->href(), url->host_port()})) : "null") << '\n';
  }
  return 0;
}
