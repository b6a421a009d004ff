#pragma once

#include <optional>
#include <string>

#include "web/http_request.h"

namespace vellora {

// Whether a request was sent by a page of another site, which a browser lets any page do
// (a link, an image, a form) with the operator's stored credentials attached. Judged from
// what browsers add on their own: "Sec-Fetch-Site", "Origin" and "Referer", compared with the
// request's "Host". A request without any of them (a script, curl) is taken as it comes:
// only browsers carry a visitor's credentials to a site that did not ask.
//
// Returns the sending site as the request names it (for the log) when it is another site;
// nullopt when it is this server or unknown.
std::optional<std::string> OtherSiteOf(const HttpRequest& request);

}  // namespace vellora
