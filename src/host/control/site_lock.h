// Which web pages may use the control: the decision of its site lock, apart from how the
// control learns its page's address and the administrator's list (com/page_site_win32.cpp).
// No Windows types, so the decision is tested on every platform.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mireq::control {

// The site of a URL as the lock compares it: "scheme://host" or "scheme://host:port", scheme
// and host in lower case, the scheme's default port (http 80, https 443) left out, user name
// and password, path, query and fragment dropped; a file: URL gives "file://" and its host
// (usually none). Nothing for a text that is no such URL: no "scheme://", an empty host,
// characters no host name has, a port that is not a number from 1 to 65535.
std::optional<std::string> SiteOfUrl(std::string_view url);

// Whether the page at page_url may use the control, given the administrator's list: sites as
// SiteOfUrl takes them, separated by line ends (or ';', ',', spaces, NULs: no site has any).
// "*" in the list lets every page in. An empty list, an entry that is no site, and a page
// whose address is no site let nothing in.
bool SiteAllowed(std::string_view page_url, std::string_view allowed_sites);

}  // namespace mireq::control
