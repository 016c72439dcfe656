// The control's site lock: which page addresses a list of sites lets in.
#include "host/control/site_lock.h"

#include <gtest/gtest.h>

#include <string>

namespace mireq::control {
namespace {

TEST(SiteOfUrl, SchemeHostAndPortOnlyInOneSpelling) {
  const struct {
    const char* url;
    const char* site;  // nullptr: no site
  } cases[] = {
      {"https://counter.example.bank/read.html?x=1#top", "https://counter.example.bank"},
      {"HTTPS://Counter.Example.Bank", "https://counter.example.bank"},
      {"https://counter.example.bank:443/", "https://counter.example.bank"},
      {"http://counter.example.bank:80", "http://counter.example.bank"},
      {"https://counter.example.bank:8443/x", "https://counter.example.bank:8443"},
      {"https://counter.example.bank:08443", "https://counter.example.bank:8443"},
      {"http://counter.example.bank:443", "http://counter.example.bank:443"},
      {"https://counter.example.bank./", "https://counter.example.bank"},
      {"https://counter.example.bank\\read.html", "https://counter.example.bank"},
      {"https://counter.example.bank@evil.example/", "https://evil.example"},
      {"https://user:pw@counter.example.bank/", "https://counter.example.bank"},
      {"http://[::1]:8080/", "http://[::1]:8080"},
      {"http://127.0.0.1/", "http://127.0.0.1"},
      {"file:///C:/pages/read.html", "file://"},
      {"file://server/share/read.html", "file://server"},
      {"  https://counter.example.bank  ", "https://counter.example.bank"},
      {"", nullptr},
      {"counter.example.bank", nullptr},
      {"about:blank", nullptr},
      {"javascript:alert(1)", nullptr},
      {"https:counter.example.bank", nullptr},
      {"https:///path", nullptr},
      {"https://counter.example.bank:0/", nullptr},
      {"https://counter.example.bank:65536/", nullptr},
      {"https://counter.example.bank:44x/", nullptr},
      {"https://counter%2Eexample.bank/", nullptr},
      {"https://counter example.bank/", nullptr},
      {"https://[::1/", nullptr},
      {"1https://counter.example.bank", nullptr},
  };
  for (const auto& c : cases) {
    const std::optional<std::string> site = SiteOfUrl(c.url);
    if (c.site == nullptr) {
      EXPECT_FALSE(site.has_value()) << c.url << " gave " << site.value_or("");
    } else {
      EXPECT_EQ(site.value_or("(none)"), c.site) << c.url;
    }
  }
}

TEST(SiteAllowed, OnlyListedSitesOrEveryOneWithAStar) {
  const std::string list =
      "https://counter.example.bank\r\n"
      "http://intranet.example:8080\n"
      "\n"
      "not a site\n";
  const struct {
    const char* what;
    const char* page;
    std::string list;
    bool allowed;
  } cases[] = {
      {"listed", "https://counter.example.bank/read.html", list, true},
      {"listed, default port spelt out", "https://COUNTER.example.bank:443/x", list, true},
      {"listed with its port", "http://intranet.example:8080/a", list, true},
      {"listed site, other scheme", "http://counter.example.bank/", list, false},
      {"listed site, other port", "https://counter.example.bank:8443/", list, false},
      {"listed host without its port", "http://intranet.example/", list, false},
      {"a sub-domain of a listed site", "https://evil.counter.example.bank/", list, false},
      {"a listed name inside another host", "https://counter.example.bank.evil.example/", list,
       false},
      {"the listed name as user name", "https://counter.example.bank@evil.example/", list, false},
      {"unlisted", "https://evil.example/", list, false},
      {"a page with no site", "about:blank", list, false},
      {"a local file, not listed", "file:///C:/read.html", list, false},
      {"a local file, listed", "file:///C:/read.html", "file://", true},
      {"an empty list", "https://counter.example.bank/", "", false},
      {"a list of blanks", "https://counter.example.bank/", " \r\n\t;", false},
      {"a star", "https://evil.example/", "*", true},
      {"a star among sites", "https://evil.example/", "https://counter.example.bank\n*", true},
      {"a star, a page with no site", "about:blank", "*", true},
      {"a star inside an entry is no star", "https://evil.example/", "https://*.example", false},
      {"separated by semicolons", "https://b.example/", "https://a.example;https://b.example",
       true},
      {"a registry list of strings", "https://b.example/",
       std::string("https://a.example\0https://b.example\0", 36), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SiteAllowed(c.page, c.list), c.allowed) << c.what;
  }
}

}  // namespace
}  // namespace mireq::control
