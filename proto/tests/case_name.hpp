// Names and prints each case of a parameterised test by its `what` description.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace tesk::proto {

struct NameByWhat {
  template <class Case> std::string operator()(const testing::TestParamInfo<Case>& test) const {
    std::string name;
    for (const char* c = test.param.what; *c != '\0'; ++c) {
      const bool word =
          (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9');
      name += word ? *c : '_';
    }
    return name;
  }
};

namespace {

// Found by argument-dependent lookup for the case structs of a test file's unnamed namespace.
template <class Case>
  requires requires(const Case& c) { c.what; }
void PrintTo(const Case& c, std::ostream* out) {
  *out << '"' << c.what << '"';
}

} // namespace
} // namespace tesk::proto
