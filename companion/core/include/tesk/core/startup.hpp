// The start-up steps both programs share: settle the server, start the service for it and
// report a failure.
#pragma once

#include "tesk/base/error.hpp"
#include "tesk/core/service_handle.hpp"

#include <asio/ip/udp.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tesk::core {

struct ServerSetting {
  std::string server_text;          // as chosen, for display
  asio::ip::udp::endpoint upstream; // resolved at start; a name is looked up again later
  asio::ip::udp::endpoint listen;   // 0.0.0.0:19132
};

// Chooses the server text from the first of `arguments`, `tesk_server_env` (the value of
// TESK_SERVER, nullopt when unset or not valid Unicode) or the default, resolves it and builds
// the listen address. `arguments` come after the program's name, as the platform layer reads
// them (tesk/platform/arguments.hpp): UTF-8 text, or nullopt for one that is not valid Unicode.
// A failure is for the caller to report (report_failure) before it exits 1.
Result<ServerSetting> settle_server(const std::vector<std::optional<std::string>>& arguments,
                                    std::optional<std::string_view> tesk_server_env);

// The environment variable that shortens the hints' wait, for tests of the programs only.
inline constexpr const char* HINT_WAIT_VARIABLE = "TESK_TEST_HINT_WAIT";

// The service as both programs run it for `setting`: the default periods, but for the
// diagnostics' hint wait read from `hint_wait_env` (the value of TESK_TEST_HINT_WAIT), and the
// join monitor asking the server's own text; a server named by a host name is looked up again
// while the service runs (ServerNameFollower).
Result<ServiceHandle> start_program_service(const ServerSetting& setting,
                                            const std::optional<std::string>& hint_wait_env);

// Writes the start-up failure report of `error` to standard error.
void report_failure(const Error& error);

} // namespace tesk::core
