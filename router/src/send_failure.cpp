// Whether a failed send says the socket's source address is gone.
#include "tesk/router/send_failure.hpp"

#include <asio/error.hpp>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <cerrno>
#endif

namespace tesk::router {
namespace {

#ifdef _WIN32
constexpr int GONE[] = {WSAEADDRNOTAVAIL, WSAENETUNREACH, WSAEHOSTUNREACH};
#else
constexpr int GONE[] = {EADDRNOTAVAIL, ENETUNREACH, EHOSTUNREACH};
#endif

} // namespace

bool source_address_gone(const std::error_code& error) {
  // asio's own calls report in asio's system category, the relay's batch calls in the
  // standard library's: the same numbers either way.
  if (error.category() != std::system_category() &&
      error.category() != asio::error::get_system_category())
    return false;
  for (const int gone : GONE)
    if (error.value() == gone) return true;
  return false;
}

} // namespace tesk::router
