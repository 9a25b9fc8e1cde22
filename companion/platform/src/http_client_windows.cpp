// HttpClient over WinHTTP: one session per client, whose connection pool keeps the connection for
// the next request; TLS through Schannel and the Windows certificate store.
#include "http_request.hpp"
#include "tesk/base/wide_text_windows.hpp"

#include <windows.h>
#include <winhttp.h>
#include <winsock2.h>

#include <fmt/format.h>

#include <atomic>
#include <stop_token>
#include <string>

namespace tesk::platform {

namespace {

// Closes a WinHTTP handle when it goes.
struct Handle {
  HINTERNET value = nullptr;
  Handle() = default;
  explicit Handle(HINTERNET h) : value(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (value) WinHttpCloseHandle(value);
  }
};

// WinHTTP's error codes as failures of their kind.
HttpError failure_of(DWORD code, long timeout_ms) {
  using Kind = HttpError::Kind;
  switch (code) {
  case ERROR_WINHTTP_TIMEOUT:
  case WSAETIMEDOUT: // Wine's WinHTTP hands on the socket's own code
    return {Kind::timeout, fmt::format("no answer within {} ms", timeout_ms)};
  case ERROR_WINHTTP_CANNOT_CONNECT:
    return {Kind::refused, "connection failed: the server refused or did not take the connection"};
  case ERROR_WINHTTP_NAME_NOT_RESOLVED:
    return {Kind::name, "name not resolved"};
  case ERROR_WINHTTP_SECURE_FAILURE:
  case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
  case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
  case ERROR_WINHTTP_SECURE_INVALID_CA:
  case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
  case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
  case ERROR_WINHTTP_SECURE_INVALID_CERT:
  case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    return {Kind::tls, fmt::format("TLS handshake failed: WinHTTP error {}", code)};
  case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
    return {Kind::other, "the server's answer is no HTTP"};
  case ERROR_WINHTTP_CONNECTION_ERROR:
    return {Kind::other, "the connection was reset or closed"};
  case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
  case ERROR_WINHTTP_INVALID_URL:
    return {Kind::other, "invalid URL"};
  default:
    return {Kind::other, fmt::format("WinHTTP error {}", code)};
  }
}

} // namespace

struct HttpClient::Impl {
  Handle session;
  HttpClientOptions options;
};

HttpClient::HttpClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

Result<HttpClient> HttpClient::create(HttpClientOptions options) {
  if (!options.ca_file.empty()) return fail("a CA file of its own is not supported with WinHTTP");
  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);
  impl->session.value = WinHttpOpen(L"tesk", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, 0);
  if (!impl->session.value) {
    Error error = failure_of(GetLastError(), 0);
    return std::unexpected(std::move(error).context("starting WinHTTP"));
  }
  const int timeout_ms = static_cast<int>(impl->options.timeout.count());
  if (!WinHttpSetTimeouts(impl->session.value, timeout_ms, timeout_ms, timeout_ms, timeout_ms))
    return fail("setting WinHTTP's timeouts");
  return HttpClient(std::move(impl));
}

namespace {

// One request of `method` with the extra header lines `headers` ("Name: value\r\n" each) and
// `body`, read to its answer.
HttpResult exchange(HttpClient::Impl& impl, const wchar_t* method, std::string_view url,
                    const std::wstring& headers, std::string_view body,
                    const std::stop_token& stop) {
  const long timeout_ms = static_cast<long>(impl.options.timeout.count());
  const auto failure = [&] {
    const DWORD code = GetLastError();
    if (stop.stop_requested())
      return std::unexpected(HttpError(HttpError::Kind::stopped, "stopped"));
    return std::unexpected(failure_of(code, timeout_ms));
  };

  std::wstring wide_url = utf8_to_wide(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof(parts);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(wide_url.c_str(), 0, 0, &parts)) return failure();
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
  path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;

  Handle connection(WinHttpConnect(impl.session.value, host.c_str(), parts.nPort, 0));
  if (!connection.value) return failure();
  Handle request(WinHttpOpenRequest(connection.value, method, path.c_str(), nullptr,
                                    WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                    secure ? WINHTTP_FLAG_SECURE : 0));
  if (!request.value) return failure();
  // Closing the request's handle from another thread ends the call that waits on it; this handle
  // is then closed here and not again by its owner.
  std::atomic<HINTERNET> open_request{request.value};
  std::stop_callback close_on_stop(stop, [&open_request] {
    if (HINTERNET h = open_request.exchange(nullptr)) WinHttpCloseHandle(h);
  });
  struct ForgetIfClosed {
    std::atomic<HINTERNET>& open;
    Handle& handle;
    ~ForgetIfClosed() {
      if (!open.exchange(nullptr)) handle.value = nullptr;
    }
  } forget{open_request, request};
  // WinHttpSetTimeouts leaves out the wait for the answer's head, which has a timeout of its own.
  DWORD answer_timeout = static_cast<DWORD>(timeout_ms);
  WinHttpSetOption(request.value, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &answer_timeout,
                   sizeof(answer_timeout));
  DWORD no_redirects = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  WinHttpSetOption(request.value, WINHTTP_OPTION_REDIRECT_POLICY, &no_redirects,
                   sizeof(no_redirects));
  // Replaces the session's User-Agent and adds the rest; WinHTTP adds Host and Content-Length.
  if (!headers.empty() &&
      !WinHttpAddRequestHeaders(request.value, headers.c_str(), static_cast<DWORD>(-1),
                                WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE))
    return failure();
  const auto body_size = static_cast<DWORD>(body.size());
  // WinHTTP takes the body as a non-const pointer but only reads it.
  void* body_data = body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(body.data());
  if (!WinHttpSendRequest(request.value, WINHTTP_NO_ADDITIONAL_HEADERS, 0, body_data, body_size,
                          body_size, 0))
    return failure();
  if (!WinHttpReceiveResponse(request.value, nullptr)) return failure();

  HttpResponse response;
  DWORD status = 0;
  DWORD size = sizeof(status);
  if (!WinHttpQueryHeaders(request.value, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
    return failure();
  response.status = static_cast<long>(status);

  constexpr DWORD READ_CHUNK = 8192; // bytes asked of WinHttpReadData at a time
  char buffer[READ_CHUNK];
  for (;;) {
    DWORD read = 0;
    if (!WinHttpReadData(request.value, buffer, sizeof(buffer), &read)) return failure();
    if (read == 0) break;
    if (response.body.size() + read > HTTP_BODY_CAP) {
      response.body_cut =
          true; // the request's handle goes with the rest unread: WinHTTP drops the connection
      response.body.clear();
      break;
    }
    response.body.append(buffer, read);
  }
  return response;
}

} // namespace

HttpResult send(HttpClient::Impl& impl, const HttpRequest& request, const std::stop_token& stop) {
  if (request.method == HttpRequest::Method::get)
    return exchange(impl, L"GET", request.url, {}, {}, stop);
  if (request.body.size() > MAXDWORD)
    return std::unexpected(
        HttpError(HttpError::Kind::other, "a request body over 4 GiB is not supported"));
  std::wstring headers;
  for (const HttpHeader& header : request.headers)
    headers += utf8_to_wide(header.name) + L": " + utf8_to_wide(header.value) + L"\r\n";
  return exchange(impl, L"POST", request.url, headers, request.body, stop);
}

} // namespace tesk::platform
