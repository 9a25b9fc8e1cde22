/*
 * Checks that command_line_arguments() leaves out argv[0] and keeps one entry per argument: an
 * empty one stays "", and one that is not UTF-8 becomes nullopt.
 */
#include "tesk/platform/arguments.hpp"

#include <gtest/gtest.h>

namespace tesk::platform {
namespace {

TEST(CommandLineArguments, SkipsTheProgramAndMarksTextThatIsNotUtf8) {
  char program[] = "tesk-companion";
  char server[] = "caf\xc3\xa9.example:19132";
  char empty[] = "";
  // In UTF-8 the byte e9 opens a three-byte sequence, but a '.' follows it here.
  char latin1[] = "caf\xe9.example:19132";
  char* argv[] = {program, server, empty, latin1, nullptr};
  const std::vector<Argument> expected = {"caf\xc3\xa9.example:19132", "", std::nullopt};
  EXPECT_EQ(command_line_arguments(4, argv), expected);
}

TEST(CommandLineArguments, ProgramNameAloneGivesNone) {
  char program[] = "tesk-companion";
  char* argv[] = {program, nullptr};
  EXPECT_TRUE(command_line_arguments(1, argv).empty());
}

} // namespace
} // namespace tesk::platform
