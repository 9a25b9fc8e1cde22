// Reads other processes' CPU time through their CPU-time clocks, which count in nanoseconds
// where /proc's utime and stime count in ticks of 10 ms: too coarse for a relay that spends a
// few milliseconds a second at a game's pace.
#include "bench_support.hpp"

#include <dirent.h>

#include <fstream>
#include <iterator>
#include <sstream>

namespace tesk::bench {
namespace {

// The process group of `pid` (the fifth field of /proc/PID/stat), or -1.
pid_t group_of(pid_t pid) {
  std::ifstream stat(fmt::format("/proc/{}/stat", pid));
  const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto paren = text.rfind(')');
  if (paren == std::string::npos) return -1;
  // After the command: state, ppid, pgrp.
  std::istringstream rest(text.substr(paren + 1));
  std::string state;
  long parent = 0;
  long group = -1;
  rest >> state >> parent >> group;
  return rest ? static_cast<pid_t>(group) : -1;
}

} // namespace

double process_cpu_seconds(pid_t pid) {
  clockid_t clock{};
  if (::clock_getcpuclockid(pid, &clock) != 0) return 0.0;
  timespec t{};
  if (::clock_gettime(clock, &t) != 0) return 0.0; // ended meanwhile
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double group_cpu_seconds(pid_t group) {
  double total = 0.0;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) die("opendir /proc");
  while (const dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0') continue; // not a process
    if (group_of(static_cast<pid_t>(pid)) == group)
      total += process_cpu_seconds(static_cast<pid_t>(pid));
  }
  ::closedir(proc);
  return total;
}

} // namespace tesk::bench
