// The HTTP side's target from the server text.
#include "tesk/core/join_target.hpp"

namespace tesk::core {

JoinTarget join_target(std::string_view server_text, std::uint16_t port) {
  auto host = server_text.substr(0, server_text.rfind(':'));
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  return JoinTarget{std::string(host), port, {}};
}

} // namespace tesk::core
