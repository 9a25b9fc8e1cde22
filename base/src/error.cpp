// Error values: the chain of contexts, and the report of a start-up failure.
#include "tesk/base/error.hpp"

#include <fmt/format.h>

namespace tesk {

// Builds and prints the message chain of an Error. A constructor stores the first message and
// context() appends outer ones, so text() finds the outermost at the back; causes() reverses the
// rest and report() lays it out.
Error::Error(std::string message) {
  messages_.push_back(std::move(message));
}

Error::Error(std::error_code cause, std::string message) : cause_(cause) {
  messages_.push_back(std::move(message));
}

Error& Error::context(std::string message) & {
  messages_.push_back(std::move(message));
  return *this;
}

Error&& Error::context(std::string message) && {
  messages_.push_back(std::move(message));
  return std::move(*this);
}

std::vector<std::string> Error::causes() const {
  // Skips the outermost message, which text() gives; the constructors ensure there is one to skip.
  std::vector<std::string> out(messages_.rbegin() + 1, messages_.rend());
  if (cause_) out.push_back(cause_->message());
  return out;
}

std::string Error::report() const {
  std::string out = "Error: " + text();
  const auto below = causes();
  if (below.empty()) return out;
  out += "\n\nCaused by:";
  if (below.size() == 1) {
    out += "\n    " + below.front();
  } else {
    // Several causes are numbered from 0, the index right-aligned in five columns.
    for (std::size_t i = 0; i < below.size(); ++i)
      out += fmt::format("\n{:>5}: {}", i, below[i]);
  }
  return out;
}

} // namespace tesk
