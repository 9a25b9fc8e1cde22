// What the portable front of HttpClient (http_client.cpp) hands to the platform's backend
// (http_client_curl.cpp, http_client_windows.cpp): one request, its header set already chosen.
#pragma once

#include "tesk/base/error.hpp"
#include "tesk/platform/http_client.hpp"

#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace tesk::platform {

struct HttpHeader {
  std::string_view name;
  std::string value;
};

struct HttpRequest {
  enum class Method { get, post };
  Method method = Method::get;
  std::string_view url;
  // Sent as they are, in this order, in place of any the backend would add of its own; the
  // backend adds Host and Content-Length alone.
  std::vector<HttpHeader> headers;
  std::string_view body;
};

// Sends `request` and reads its answer: status, body up to HTTP_BODY_CAP, failures and "stopped"
// as HttpClient::get() says. One definition per platform.
HttpResult send(HttpClient::Impl& impl, const HttpRequest& request, const std::stop_token& stop);

} // namespace tesk::platform
