// `tesk-headless --check [SERVER]`: a one-shot check of whether consoles on this network can list
// and join the server through this PC, one line per step and a verdict, on standard output.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tesk::core {

// Checks the server of `arguments` (those after "--check": the first one, else `tesk_server_env`,
// else the default, as the service chooses) and writes the lines to standard output. Returns the
// exit status: 0 when consoles can list and join the server through this PC, 1 otherwise.
int run_check(const std::vector<std::optional<std::string>>& arguments,
              std::optional<std::string_view> tesk_server_env);

} // namespace tesk::core
