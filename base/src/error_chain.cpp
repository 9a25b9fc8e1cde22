// An error's whole chain on one line.
#include "tesk/base/error_chain.hpp"

#include "tesk/base/remote_text.hpp"

namespace tesk {

std::string error_chain(const Error& error) {
  std::string chain = error.text();
  for (const auto& cause : error.causes()) {
    chain += ": ";
    chain += cause;
  }
  return clean_remote_text(chain);
}

} // namespace tesk
