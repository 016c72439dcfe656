// Where the control is hosted, for its site lock (control/site_lock.h): the address of the web
// page that holds it, and the sites the administrator lets use it.
#pragma once

#include <unknwn.h>

#include <string>

namespace mireq::com {

struct HostPage {
  bool in_page = false;  // hosted by a web page (an HTML document, a browser's site)
  std::string url;       // the page's address, empty when it could not be read
};

// What the site given to the control (IOleObject::SetClientSite, IObjectWithSite::SetSite)
// says of the page: the document's address from the site's container moniker, the HTML
// document the container is, or the browser serving the site. A site that is none of these
// (a script host, VB, Delphi, a C++ container) is no page; so is no site.
HostPage PageOfSite(IUnknown* site);

// The administrator's list of sites: HKLM\Software\Mireq, value AllowedSites (a string of one
// site a line, or a list of strings), from the 64-bit and the 32-bit view of the registry
// together. Empty when neither has it.
std::string AllowedSites();

}  // namespace mireq::com
