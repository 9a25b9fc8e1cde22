// tesk-companion: relays the consoles' LAN traffic to one Bedrock server and shows the server's
// status in a window until the user closes it.
#include "tesk/app/companion_app.hpp"
#include "tesk/app/window_shell.hpp"
#include "tesk/base/log.hpp"
#include "tesk/core/service.hpp"
#include "tesk/core/startup.hpp"
#include "tesk/platform/power.hpp"

#include <cstdlib>
#include <string>
#include <utility>

int main(int argc, char** argv) {
  tesk::log::install(tesk::log::options_from_environment());

  auto setting = tesk::core::settle_server(argc, argv, std::getenv("TESK_SERVER"));
  if (!setting) return EXIT_FAILURE; // the report is on standard error already

  auto service = tesk::core::start_service(setting->listen, setting->upstream);
  if (!service) {
    tesk::core::report_failure(service.error());
    return EXIT_FAILURE;
  }

  // The window builds the app once it exists; until then this callback owns the service, so a
  // window that cannot open shuts the service down before the report is written.
  auto shown = tesk::app::run_window(
      tesk::app::WindowOptions{},
      [service = std::move(*service), server = std::move(setting->server_text)]() mutable {
        return tesk::app::CompanionApp(std::move(service), std::move(server),
                                       tesk::platform::system_power_requests());
      });
  if (!shown) {
    tesk::core::report_failure(shown.error());
    return EXIT_FAILURE;
  }
  return EXIT_SUCCESS;
}
