// Names each case of a parameterised test after its `what` description.
#pragma once

#include <gtest/gtest.h>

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

} // namespace tesk::proto
