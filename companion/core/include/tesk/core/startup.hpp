// The start-up steps both programs share: settle the server and report a failure.
#pragma once

#include "tesk/base/error.hpp"

#include <asio/ip/udp.hpp>

#include <optional>
#include <string>

namespace tesk::core {

struct ServerSetting {
  std::string server_text;          // as chosen, for display
  asio::ip::udp::endpoint upstream; // resolved once
  asio::ip::udp::endpoint listen;   // 0.0.0.0:19132
};

// Chooses the server text from the first argument (argv[1]), `tesk_server_env` (the value of
// TESK_SERVER, null when unset) or the default, resolves it and builds the listen address.
// On failure writes the report to standard error and returns nothing: the caller exits 1.
std::optional<ServerSetting> settle_server(int argc, const char* const* argv,
                                           const char* tesk_server_env);

// Writes the start-up failure report of `error` to standard error.
void report_failure(const Error& error);

} // namespace tesk::core
