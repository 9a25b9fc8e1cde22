// An error's whole chain on one line.
#include "shared/error_chain.hpp"

#include "tesk/base/remote_text.hpp"

namespace tesk::core {

std::string error_chain(const Error& error) {
  std::string chain = error.text();
  for (const auto& cause : error.causes()) {
    chain += ": ";
    chain += cause;
  }
  return clean_remote_text(chain);
}

} // namespace tesk::core
