#include "tesk/router/send_failure.hpp"

#include <asio/error.hpp>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <cerrno>
#endif

namespace tesk::router {
namespace {

// asio names no error for it.
#ifdef _WIN32
constexpr int ADDRESS_NOT_AVAILABLE = WSAEADDRNOTAVAIL;
#else
constexpr int ADDRESS_NOT_AVAILABLE = EADDRNOTAVAIL;
#endif

} // namespace

bool source_address_gone(const std::error_code& error) {
  return error == std::error_code(ADDRESS_NOT_AVAILABLE, asio::error::get_system_category()) ||
         error == asio::error::network_unreachable || error == asio::error::host_unreachable;
}

} // namespace tesk::router
