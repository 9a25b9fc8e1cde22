// Failures as values: a chain of context messages over an optional system cause.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace tesk {

class Error {
public:
  explicit Error(std::string message);
  // A message over the operating system's error, e.g. Error(ec, "bind probe socket").
  Error(std::error_code cause, std::string message);

  // Wraps the error in one more context message; the new message becomes its text.
  Error& context(std::string message) &;
  Error&& context(std::string message) &&;

  // The outermost message: what the system shows or logs.
  [[nodiscard]] const std::string& text() const { return messages_.back(); }
  // Everything below the outermost message, outermost first, ending with the system cause.
  [[nodiscard]] std::vector<std::string> causes() const;
  [[nodiscard]] const std::optional<std::error_code>& system_cause() const { return cause_; }
  // The start-up failure report: "Error: ..." and, when there are causes, "Caused by:".
  [[nodiscard]] std::string report() const;

private:
  std::vector<std::string> messages_; // innermost first, outermost last
  std::optional<std::error_code> cause_;
};

template <class T> using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(std::in_place, std::move(message));
}
inline std::unexpected<Error> fail(std::error_code cause, std::string message) {
  return std::unexpected<Error>(std::in_place, cause, std::move(message));
}

// Adds a context message to a failed result and passes a successful one through.
template <class T> Result<T> context(Result<T> result, std::string message) {
  if (!result) result.error().context(std::move(message));
  return result;
}

} // namespace tesk
