#pragma once
// The core's one link check, and the rules that tell a single item from a collection.
#include <string_view>

#include "core/error.hpp"

namespace marqen::downloads {

// Accepts a link that parses as a URL (WHATWG), has the scheme http or https and has a host;
// anything else is InvalidUrl.
Status check_url(std::string_view url);

// The host is the domain itself or one of its subdomains (byte for byte; hosts come from the
// parser in lower case). An empty host matches nothing.
bool host_matches(std::string_view host, std::string_view domain);

// True when the link names a collection (playlist, channel, set, gallery, showcase, profile)
// on one of the known services; a link that does not parse is a single item.
bool is_collection_url(std::string_view url);

}  // namespace marqen::downloads
