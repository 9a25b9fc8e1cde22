// The start-up steps both programs share: the server setting, the service and a failure's report.
#include "tesk/core/startup.hpp"

#include "diagnosis/diagnosis_task.hpp"
#include "nethernet/join_monitor.hpp"
#include "tesk/core/join_target.hpp"
#include "tesk/core/server_address.hpp"
#include "tesk/core/service.hpp"

#include <cstdio>
#include <string_view>

namespace tesk::core {

// The newline is joined to the report first, so one fwrite carries the whole line; the explicit
// size means the text needs no terminator.
void report_failure(const Error& error) {
  const auto report = error.report() + "\n";
  std::fwrite(report.data(), 1, report.size(), stderr);
  std::fflush(stderr);
}

// Only the first argument counts and later ones are ignored; an empty list leaves the choice to
// the environment's text.
Result<ServerSetting> settle_server(const std::vector<std::optional<std::string>>& arguments,
                                    std::optional<std::string_view> tesk_server_env) {
  std::optional<std::string_view> argument;
  if (!arguments.empty()) {
    // A first argument that is present but holds no text ends the start-up here, so the
    // environment's server is not used silently in its place.
    if (!arguments.front()) return fail("the server argument is not valid Unicode");
    // A view into the caller's vector, which must stay unchanged until choose_server_text has
    // returned.
    argument = *arguments.front();
  }

  ServerSetting setting;
  setting.server_text = choose_server_text(argument, tesk_server_env);
  auto upstream = resolve_server(setting.server_text);
  if (!upstream) return std::unexpected(std::move(upstream.error()));
  setting.upstream = *upstream;
  setting.listen = listen_address();
  return setting;
}

// The join target pairs the host text as settled with the port of the resolved endpoint, so both
// must come from the same setting.
Result<ServiceHandle> start_program_service(const ServerSetting& setting,
                                            const std::optional<std::string>& hint_wait_env) {
  ServiceTiming timing;
  timing.diagnosis.hint_wait = hint_wait_setting(hint_wait_env);
  return start_service(setting.listen, setting.upstream, timing,
                       join_target(setting.server_text, setting.upstream.port()), DISCOVERY_LISTEN,
                       server_name(setting.server_text));
}

} // namespace tesk::core
