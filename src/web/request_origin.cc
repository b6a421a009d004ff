#include "web/request_origin.h"

#include <string_view>

#include "web/http_text.h"

namespace vellora {
namespace {

// `authority` ("host" or "host:port") without the default port of its scheme, which a
// browser leaves out of both Origin and Host.
std::string_view WithoutDefaultPort(std::string_view authority, bool https) {
  const std::string_view default_port = https ? ":443" : ":80";
  if (authority.ends_with(default_port)) authority.remove_suffix(default_port.size());
  return authority;
}

// Whether the origin or URL `url` ("http://a:8080", "http://a:8080/x?y") names the server
// that the request's Host line names.
bool SameSite(std::string_view url, std::string_view host) {
  const size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos || host.empty()) return false;
  const bool https = http::EqualsNoCase(url.substr(0, scheme_end), "https");
  std::string_view rest = url.substr(scheme_end + 3);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // Credentials in a URL ("http://user@host/") are no part of the site.
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  return http::EqualsNoCase(WithoutDefaultPort(authority, https),
                            WithoutDefaultPort(http::TrimBlanks(host), https));
}

}  // namespace

std::optional<std::string> OtherSiteOf(const HttpRequest& request) {
  // "none": the operator typed the address or used a bookmark; nobody else sent it.
  if (request.fetch_site && *request.fetch_site != "same-origin" && *request.fetch_site != "none") {
    if (request.origin) return *request.origin;
    if (request.referer) return *request.referer;
    return "Sec-Fetch-Site: " + *request.fetch_site;
  }
  // A page in a sandbox or opened from a file sends the origin "null": no site of ours.
  if (request.origin && !SameSite(*request.origin, request.host)) return *request.origin;
  if (request.referer && !SameSite(*request.referer, request.host)) return *request.referer;
  return std::nullopt;
}

}  // namespace vellora
