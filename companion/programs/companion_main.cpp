// tesk-companion: relays the consoles' LAN traffic to one Bedrock server and shows the server's
// status in a window until the user closes it.
#include "tesk/app/companion_app.hpp"
#include "tesk/app/window_shell.hpp"
#include "tesk/app/window_title.hpp"
#include "tesk/base/log.hpp"
#include "tesk/core/service_handle.hpp"
#include "tesk/core/startup.hpp"
#include "tesk/platform/arguments.hpp"
#include "tesk/platform/console.hpp"
#include "tesk/platform/environment.hpp"
#include "tesk/platform/power.hpp"
#include "tesk/platform/system_name.hpp"
#include "tesk/programs/version.hpp"

#include <cstdlib>
#include <string>
#include <utility>

namespace {

// The report goes to standard error; a player who double-clicked the program has none, so it
// also comes up in a message box there.
int fail_start(const tesk::platform::StandardStreams& streams, const tesk::Error& error) {
  tesk::core::report_failure(error);
  tesk::platform::show_unseen_report(streams, tesk::app::WINDOW_TITLE, error.report());
  return EXIT_FAILURE;
}

} // namespace

int main(int argc, char** argv) {
  // A windowed program has no console of its own: log lines and the failure report go to the
  // console it was started from, if there is one.
  const auto streams = tesk::platform::attach_parent_console();
  tesk::log::install(tesk::log::options_from_environment());

  auto setting = tesk::core::settle_server(tesk::platform::command_line_arguments(argc, argv),
                                           tesk::platform::environment_text("TESK_SERVER"));
  if (!setting) return fail_start(streams, setting.error());

  auto service = tesk::core::start_program_service(
      *setting, tesk::platform::environment_text(tesk::core::HINT_WAIT_VARIABLE));
  if (!service) return fail_start(streams, service.error());

  // The window builds the app once it exists; until then this callback owns the service, so a
  // window that cannot open shuts the service down before the report is written.
  auto shown = tesk::app::run_window(
      tesk::app::WindowOptions{},
      [service = std::move(*service), server = std::move(setting->server_text)]() mutable {
        return tesk::app::CompanionApp(std::move(service), std::move(server),
                                       tesk::platform::system_power_requests(),
                                       {.version = std::string(tesk::programs::VERSION),
                                        .system = tesk::platform::system_name()});
      });
  if (!shown) return fail_start(streams, shown.error());
  return EXIT_SUCCESS;
}
