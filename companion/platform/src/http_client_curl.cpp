// HttpClient over libcurl: one easy handle in one multi handle per client; the multi handle's
// connection cache keeps the connection for the next request, and its wake-up ends a wait when the
// request is stopped. TLS through the system's OpenSSL and CA store.
#include "http_request.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <array>
#include <stop_token>
#include <string>

namespace tesk::platform {

struct HttpClient::Impl {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  HttpClientOptions options;
  std::array<char, CURL_ERROR_SIZE> detail{};
  HttpResponse response; // the answer being read

  Impl() = default;
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  ~Impl() {
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
    curl_global_cleanup();
  }
};

namespace {

std::size_t keep_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& response = static_cast<HttpClient::Impl*>(user)->response;
  const std::size_t bytes = size * count;
  if (response.body.size() + bytes > HTTP_BODY_CAP) {
    response.body_cut = true;
    response.body.clear();
    return CURL_WRITEFUNC_ERROR; // ends the transfer here
  }
  response.body.append(data, bytes);
  return bytes;
}

bool is_tls_failure(CURLcode code) {
  switch (code) {
  case CURLE_SSL_CONNECT_ERROR:
  case CURLE_PEER_FAILED_VERIFICATION:
  case CURLE_SSL_CERTPROBLEM:
  case CURLE_SSL_CIPHER:
  case CURLE_SSL_CACERT_BADFILE:
  case CURLE_SSL_ISSUER_ERROR:
  case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
  case CURLE_SSL_INVALIDCERTSTATUS:
  case CURLE_SSL_ENGINE_INITFAILED:
  case CURLE_USE_SSL_FAILED:
    return true;
  default:
    return false;
  }
}

HttpError failure(CURLcode code, const char* detail, long timeout_ms) {
  using Kind = HttpError::Kind;
  if (code == CURLE_OPERATION_TIMEDOUT)
    return {Kind::timeout, fmt::format("no answer within {} ms", timeout_ms)};
  const std::string cause = detail[0] != '\0' ? detail : curl_easy_strerror(code);
  if (is_tls_failure(code)) return {Kind::tls, "TLS handshake failed: " + cause};
  // curl's own text of these two carries the milliseconds it took: a text that differs every time.
  if (code == CURLE_COULDNT_CONNECT)
    return {Kind::refused, "connection failed: refused or unreachable"};
  if (code == CURLE_COULDNT_RESOLVE_HOST) return {Kind::name, "name not resolved"};
  return {Kind::other, cause};
}

// Runs the easy handle's transfer in the multi handle until it ends or `stop` is requested.
CURLcode perform(HttpClient::Impl& impl, const std::stop_token& stop) {
  constexpr int POLL_MS =
      1000; // longest wait between two looks at the transfer (curl may wait less)
  if (curl_multi_add_handle(impl.multi, impl.easy) != CURLM_OK) return CURLE_FAILED_INIT;
  CURLcode result = CURLE_OK;
  {
    std::stop_callback wake(stop, [multi = impl.multi] { curl_multi_wakeup(multi); });
    int running = 1;
    while (!stop.stop_requested()) {
      if (curl_multi_perform(impl.multi, &running) != CURLM_OK) {
        result = CURLE_FAILED_INIT;
        break;
      }
      if (running == 0) break;
      if (curl_multi_poll(impl.multi, nullptr, 0, POLL_MS, nullptr) != CURLM_OK) {
        result = CURLE_FAILED_INIT;
        break;
      }
    }
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(impl.multi, &left))
      if (message->msg == CURLMSG_DONE && message->easy_handle == impl.easy)
        result = message->data.result;
  }
  curl_multi_remove_handle(impl.multi, impl.easy);
  return result;
}

} // namespace

HttpClient::HttpClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

Result<HttpClient> HttpClient::create(HttpClientOptions options) {
  if (const auto code = curl_global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK)
    return fail(fmt::format("starting libcurl: {}", curl_easy_strerror(code)));
  auto impl = std::make_unique<Impl>(); // from here its destructor balances the global init
  impl->multi = curl_multi_init();
  impl->easy = curl_easy_init();
  if (!impl->multi || !impl->easy) return fail("starting libcurl: no handle");
  impl->options = std::move(options);

  CURL* easy = impl->easy;
  const long timeout_ms = static_cast<long>(impl->options.timeout.count());
  bool set = true;
  set &= curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK; // other threads run beside
  set &= curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, timeout_ms) == CURLE_OK;
  set &= curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms) == CURLE_OK;
  set &= curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
  set &= curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK;
  set &= curl_easy_setopt(easy, CURLOPT_PROXY, "") == CURLE_OK; // straight to the server
  set &= curl_easy_setopt(easy, CURLOPT_USERAGENT, "tesk") == CURLE_OK;
  set &= curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
  set &= curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
  set &= curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, impl->detail.data()) == CURLE_OK;
  set &= curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &keep_body) == CURLE_OK;
  set &= curl_easy_setopt(easy, CURLOPT_WRITEDATA, impl.get()) == CURLE_OK;
  if (!impl->options.ca_file.empty())
    set &= curl_easy_setopt(easy, CURLOPT_CAINFO, impl->options.ca_file.c_str()) == CURLE_OK;
  if (!set) return fail("setting up libcurl: an option was refused");
  return HttpClient(std::move(impl));
}

namespace {

// Runs the request the easy handle is set up for and reads its answer.
HttpResult answer(HttpClient::Impl& impl, const std::stop_token& stop) {
  impl.response = {};
  impl.detail[0] = '\0';
  const CURLcode code = perform(impl, stop);
  if (stop.stop_requested()) return std::unexpected(HttpError(HttpError::Kind::stopped, "stopped"));
  long status = 0;
  curl_easy_getinfo(impl.easy, CURLINFO_RESPONSE_CODE, &status);
  if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && impl.response.body_cut))
    return std::unexpected(
        failure(code, impl.detail.data(), static_cast<long>(impl.options.timeout.count())));
  impl.response.status = status;
  return std::move(impl.response);
}

// A request's own header lines, freed when it ends.
struct HeaderList {
  curl_slist* list = nullptr;
  HeaderList() = default;
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;
  ~HeaderList() { curl_slist_free_all(list); }
  bool add(const std::string& line) {
    curl_slist* longer = curl_slist_append(list, line.c_str());
    if (longer) list = longer;
    return longer != nullptr;
  }
};

} // namespace

HttpResult send(HttpClient::Impl& impl, const HttpRequest& request, const std::stop_token& stop) {
  const std::string url_text(request.url);
  curl_easy_setopt(impl.easy, CURLOPT_URL, url_text.c_str());
  if (request.method == HttpRequest::Method::get) {
    curl_easy_setopt(impl.easy, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(impl.easy, CURLOPT_HTTPGET, 1L);
    return answer(impl, stop);
  }

  HeaderList headers;
  bool added = true;
  for (const HttpHeader& header : request.headers)
    added &= headers.add(std::string(header.name) + ": " + header.value);
  added &= headers.add("Accept:"); // no header of curl's own beyond the request's
  added &= headers.add("Expect:"); // the body goes at once, without waiting for 100 Continue
  if (!added)
    return std::unexpected(HttpError(HttpError::Kind::other,
                                     "setting up libcurl: no memory for the request's headers"));

  const std::string_view body = request.body;
  curl_easy_setopt(impl.easy, CURLOPT_HTTPHEADER, headers.list);
  // Never a null pointer: libcurl would read the body from standard input instead.
  curl_easy_setopt(impl.easy, CURLOPT_POSTFIELDS, body.empty() ? "" : body.data());
  curl_easy_setopt(impl.easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  auto result = answer(impl, stop);
  // The handle must not keep pointers to this call's header list and body.
  curl_easy_setopt(impl.easy, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(impl.easy, CURLOPT_POSTFIELDS, nullptr);
  curl_easy_setopt(impl.easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{-1});
  curl_easy_setopt(impl.easy, CURLOPT_HTTPGET, 1L);
  return result;
}

} // namespace tesk::platform
