// The portable front of HttpClient: the game's header set and the checks of a request's parts,
// the same on every platform; the backend of the platform sends what it is given.
#include "http_request.hpp"
#include "tesk/base/remote_text.hpp"

#include <fmt/format.h>

#include <string>

namespace tesk::platform {
namespace {

bool is_header_value(std::string_view text) {
  return !text.empty() && !has_control_character(text);
}

} // namespace

HttpResult HttpClient::get(std::string_view url, std::stop_token stop) {
  return send(*impl_, {.method = HttpRequest::Method::get, .url = url, .headers = {}, .body = {}},
              stop);
}

HttpResult HttpClient::post(std::string_view url, std::string_view content_type,
                            std::string_view body, std::stop_token stop) {
  if (!is_header_value(content_type))
    return std::unexpected(
        HttpError(HttpError::Kind::other, fmt::format("content type {} is not one header value",
                                                      content_type.substr(0, 32))));
  const HttpRequest request{.method = HttpRequest::Method::post,
                            .url = url,
                            .headers = {{"Connection", "Keep-Alive"},
                                        {"Content-Type", std::string(content_type)},
                                        {"User-Agent", std::string(GAME_USER_AGENT)}},
                            .body = body};
  return send(*impl_, request, stop);
}

} // namespace tesk::platform
