/*
 * Settles which server to relay to and where to listen, and prints failures to stderr. The
 * server's text is chosen from the first argument and the environment, then resolved, and the
 * listen address follows. The first step that fails reports its reason and ends the sequence with
 * nullopt, so a caller need not print it again.
 */
#include "tesk/core/startup.hpp"

#include "tesk/base/utf8.hpp"
#include "tesk/core/server_address.hpp"

#include <cstdio>
#include <string_view>

namespace tesk::core {

void report_failure(const Error& error) {
  const auto report = error.report() + "\n";
  std::fwrite(report.data(), 1, report.size(), stderr);
  std::fflush(stderr);
}

std::optional<ServerSetting> settle_server(int argc, const char* const* argv,
                                           const char* tesk_server_env) {
  std::optional<std::string_view> argument;
  if (argc > 1 && argv[1] != nullptr) {
    argument = argv[1];
    // Checked before the text is chosen or resolved; an empty argument still counts as given.
    if (!is_valid_utf8(*argument)) {
      std::fputs("Error: the server argument is not valid UTF-8\n", stderr);
      return std::nullopt;
    }
  }
  std::optional<std::string_view> environment;
  // The null test comes first because building a string_view from a null pointer is undefined.
  if (tesk_server_env != nullptr) environment = tesk_server_env;

  ServerSetting setting;
  setting.server_text = choose_server_text(argument, environment);
  auto upstream = resolve_server(setting.server_text);
  if (!upstream) {
    report_failure(upstream.error());
    return std::nullopt;
  }
  auto listen = listen_address();
  if (!listen) {
    report_failure(listen.error());
    return std::nullopt;
  }
  setting.upstream = *upstream;
  setting.listen = *listen;
  return setting;
}

} // namespace tesk::core
