// The one-shot check as the program runs it: the server's text, the steps, the lines.
#include "tesk/core/check.hpp"

#include "check/check_lines.hpp"
#include "check/check_run.hpp"
#include "tesk/base/remote_text.hpp"
#include "tesk/core/server_address.hpp"

#include <fmt/format.h>

#include <cstdio>

namespace tesk::core {
namespace {

// Flushes after each line, so the "Checking" line is seen while the steps are still running.
void write_line(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

} // namespace

int run_check(const std::vector<std::optional<std::string>>& arguments,
              std::optional<std::string_view> tesk_server_env) {
  std::optional<std::string_view> argument;
  if (!arguments.empty()) {
    // An unreadable argument ends the check with 1 instead of falling back to the environment or
    // the default, which could check another server than the one asked for.
    if (!arguments.front()) {
      write_line("[fail] Server: the server argument is not valid Unicode");
      return 1;
    }
    argument = *arguments.front();
  }
  const auto server_text = choose_server_text(argument, tesk_server_env);
  // Only the printed text is cleaned; the steps get the text as chosen.
  write_line(
      fmt::format("Checking {} from this PC (at most 15 s)", clean_remote_text(server_text)));
  const auto found = run_check_steps(server_text);
  for (const auto& line : check_lines(found))
    write_line(line);
  return check_verdict(found).consoles_can_join ? 0 : 1;
}

} // namespace tesk::core
