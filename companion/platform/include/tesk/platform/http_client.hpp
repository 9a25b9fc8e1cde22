// One HTTP GET or POST at a time, over TLS or plain TCP, through a well-kept client of the
// platform.
//
// The front, the same on every platform (http_client.cpp), chooses the game's header set and
// checks a request's parts; one backend per platform, chosen by the build, sends it:
//   http_client_curl.cpp     libcurl; certificates checked against the system's store
//                            (or `ca_file`)
//   http_client_windows.cpp  WinHTTP; certificates checked against the Windows store
//
// Implemented: GET, POST with the game's headers, status and body; the connection is kept for
// the next request; a body cut at HTTP_BODY_CAP; a request stopped from another thread at once.
// Not implemented: proxies (requests go straight to the server), redirects (a 3xx is an answer
// like any other), compressed bodies, any other method.
#pragma once

#include "tesk/base/error.hpp"

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>

namespace tesk::platform {

// Bytes of a response body that are read at most.
inline constexpr std::size_t HTTP_BODY_CAP = 64 * 1024;
// The User-Agent of the game's own HTTP client, sent with a POST as the game does.
inline constexpr std::string_view GAME_USER_AGENT = "libhttpclient/1.0.0.0";

struct HttpClientOptions {
  // Longest a request may take, from the connection to the end of the body (WinHTTP: each of
  // resolve, connect, send and receive).
  std::chrono::milliseconds timeout{3000};
  // Empty: certificates are checked against the system's store. Else a PEM file whose CAs alone are
  // trusted (for tests; libcurl only: WinHTTP refuses the option).
  std::string ca_file;
};

struct HttpResponse {
  long status = 0;
  std::string body;      // the whole body when it fits in HTTP_BODY_CAP, else empty
  bool body_cut = false; // the body was longer than HTTP_BODY_CAP and was not read to its end
};

// A request that got no answer: its text and causes as any Error's, and the kind of failure that
// the backend saw, for callers to branch on (never on the text or the time it took).
class HttpError : public Error {
public:
  enum class Kind {
    timeout, // no answer within the timeout
    refused, // no connection: refused, or the server unreachable
    tls,     // the TLS handshake failed, a certificate that cannot be verified included
    name,    // the server's name was not resolved
    stopped, // the caller's stop token ended the request
    other,   // anything else: a broken answer, a connection reset, a request refused before sending
  };

  HttpError(Kind kind, Error error) : Error(std::move(error)), kind_(kind) {}
  HttpError(Kind kind, std::string message) : Error(std::move(message)), kind_(kind) {}

  [[nodiscard]] Kind kind() const { return kind_; }

private:
  Kind kind_;
};

using HttpResult = std::expected<HttpResponse, HttpError>;

class HttpClient {
public:
  // Fails when the platform's client cannot be set up or refuses an option.
  static Result<HttpClient> create(HttpClientOptions options = {});

  HttpClient(HttpClient&&) noexcept;
  HttpClient& operator=(HttpClient&&) noexcept;
  ~HttpClient();

  // Blocks until the answer's body has been read, the timeout has passed, the request failed or
  // `stop` was requested ("stopped"). Any status is an answer; a failure (name, connection, TLS,
  // timeout, broken answer) is an error of its kind whose text names it, e.g. "TLS handshake
  // failed: ...". Use from one thread at a time.
  HttpResult get(std::string_view url, std::stop_token stop = {});

  // POSTs `body` with the headers the game sends to a NetherNet server: "Connection: Keep-Alive",
  // "Content-Type: <content_type>", "User-Agent: libhttpclient/1.0.0.0" and Content-Length (no
  // "Expect: 100-continue", no Accept-Encoding). Answers, failures, timeout, cap and stop as get().
  // Fails with "content type {} is not one header value" when `content_type` holds a control
  // character (kind other).
  HttpResult post(std::string_view url, std::string_view content_type, std::string_view body,
                  std::stop_token stop = {});

  struct Impl;

private:
  explicit HttpClient(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

} // namespace tesk::platform
