/*
 * Runs a throwaway D-Bus daemon and, on a thread of its own, a login1 service that answers
 * Inhibit, so that lock handling can be tested away from the real system bus. The daemon must be
 * up before the service connects and should outlive it. Each call goes from the bus loop to
 * on_message and on to inhibit, which records it and replies with the write end of a pipe or an
 * error. The read end stays here, and polling it tells a test whether the lock is still held. The
 * bus thread and the test share the recorded calls under a mutex.
 */
#include "stand_in_logind.hpp"

#include <systemd/sd-bus.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <stdexcept>

extern char** environ;

namespace tesk::platform::testing {
namespace {

constexpr auto START_LIMIT = std::chrono::seconds(10); // for the daemon and the stand-in
// Also bounds how long the destructor waits for an idle loop: 50,000 µs is 50 ms.
constexpr std::uint64_t BUS_WAIT = 50'000;             // µs between checks of the stop flag

// Tests the condition before the clock, so it is checked at least once whatever the limit.
bool wait_for(const auto& done, std::chrono::steady_clock::duration limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Returning 0 tells sd-bus the message was not handled here, so other methods get its usual error
// reply.
int on_message(sd_bus_message* message, void* stand_in, sd_bus_error* /*error*/) {
  if (sd_bus_message_is_method_call(message, "org.freedesktop.login1.Manager", "Inhibit") <= 0)
    return 0;
  return static_cast<StandInLogind*>(stand_in)->inhibit(message);
}

// Gives 0 when nothing happened in time. POLLHUP is reported by poll without being asked for, so
// requesting POLLIN is enough to see the other end close.
short poll_reader(int reader, int timeout_ms) {
  pollfd entry{reader, POLLIN, 0};
  if (poll(&entry, 1, timeout_ms) <= 0) return 0;
  return entry.revents;
}

} // namespace

SystemBusAt::SystemBusAt(const std::string& address) {
  setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
}

// The variable ends up unset whatever it held before, so two of these must not overlap.
SystemBusAt::~SystemBusAt() {
  unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

std::size_t connections(const std::vector<InhibitCall>& calls) {
  std::set<std::string> senders;
  for (const auto& call : calls)
    senders.insert(call.sender);
  return senders.size();
}

PrivateBus::PrivateBus() {
  // mkdtemp replaces the X's in place, so the string must be writable and holds the real path
  // afterwards.
  std::string pattern = "/tmp/tesk-bus-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  folder_ = pattern;
  const std::string socket = folder_ + "/bus";
  address_ = "unix:path=" + socket;

  const std::string config = folder_ + "/bus.conf";
  std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
                           "Configuration 1.0//EN\"\n"
                           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig>\n"
                           "  <type>session</type>\n"
                           "  <listen>"
                        << address_
                        << "</listen>\n"
                           "  <auth>EXTERNAL</auth>\n"
                           "  <policy context=\"default\">\n"
                           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                           "    <allow eavesdrop=\"true\"/>\n"
                           "    <allow own=\"*\"/>\n"
                           "  </policy>\n"
                           "</busconfig>\n";

  std::string config_argument = "--config-file=" + config;
  std::string program = "dbus-daemon";
  // Without forking, the daemon stays our direct child, and daemon_ is the process the destructor
  // must stop and reap.
  std::string nofork = "--nofork";
  char* argv[] = {program.data(), config_argument.data(), nofork.data(), nullptr};
  posix_spawn_file_actions_t quiet; // the daemon's complaints about fd limits are noise here
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const int spawned = posix_spawnp(&daemon_, "dbus-daemon", &quiet, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&quiet);
  if (spawned != 0) throw std::runtime_error("cannot start dbus-daemon");
  struct stat info{};
  // The socket file appears once the daemon has bound it; a client connecting sooner would fail.
  if (!wait_for([&] { return stat(socket.c_str(), &info) == 0; }, START_LIMIT))
    throw std::runtime_error("dbus-daemon did not come up");
}

PrivateBus::~PrivateBus() {
  if (daemon_ > 0) {
    kill(daemon_, SIGTERM);
    // Waits for the exit before the files go; rmdir needs the folder empty.
    waitpid(daemon_, nullptr, 0);
  }
  std::remove((folder_ + "/bus").c_str());
  std::remove((folder_ + "/bus.conf").c_str());
  rmdir(folder_.c_str());
}

StandInLogind::StandInLogind(const std::string& bus_address, Options options) : options_(options) {
  thread_ = std::thread([this, bus_address] { serve(bus_address); });
  if (!wait_for([this] { return ready_.load() != 0; }, START_LIMIT) || ready_.load() < 0) {
    // The destructor does not run when a constructor throws, and destroying a thread that was not
    // joined ends the program, so it is stopped and joined here.
    stop_ = true;
    thread_.join();
    throw std::runtime_error("the stand-in logind did not come up");
  }
}

StandInLogind::~StandInLogind() {
  stop_ = true;
  // After the join nobody else touches calls_, so the loop needs no lock.
  thread_.join();
  for (const auto& call : calls_)
    if (call.lock_reader >= 0) close(call.lock_reader);
}

void StandInLogind::serve(const std::string& bus_address) {
  sd_bus* bus = nullptr;
  sd_bus_slot* slot = nullptr;
  // Stops at the first step that fails. The object is added before the name is claimed, so whoever
  // finds the name also finds the object.
  const bool up = sd_bus_new(&bus) >= 0 && sd_bus_set_address(bus, bus_address.c_str()) >= 0 &&
                  sd_bus_set_bus_client(bus, 1) >= 0 && sd_bus_start(bus) >= 0 &&
                  sd_bus_add_object(bus, &slot, "/org/freedesktop/login1", on_message, this) >= 0 &&
                  sd_bus_request_name(bus, "org.freedesktop.login1", 0) >= 0;
  // Set on failure as well, so the constructor need not sit out its whole time limit.
  ready_ = up ? 1 : -1;
  while (up && !stop_) {
    const int handled = sd_bus_process(bus, nullptr);
    if (handled < 0) break;
    // Waits only when nothing was left to process, so queued messages are handled without a pause.
    if (handled == 0) sd_bus_wait(bus, BUS_WAIT);
  }
  sd_bus_slot_unref(slot);
  sd_bus_flush_close_unref(bus);
}

int StandInLogind::inhibit(void* raw) {
  auto* message = static_cast<sd_bus_message*>(raw);
  const char *what = nullptr, *who = nullptr, *why = nullptr, *mode = nullptr;
  if (sd_bus_message_read(message, "ssss", &what, &who, &why, &mode) < 0) return -EINVAL;
  const char* sender = sd_bus_message_get_sender(message);
  InhibitCall call{what, who, why, mode, sender != nullptr ? sender : "", -1};

  // Recorded before the reply leaves, so the caller sees it as soon as its call returns.
  const bool refuse = options_.refuse_all || (options_.refuse_idle && call.what == "sleep:idle");
  int ends[2] = {-1, -1};
  if (!refuse) {
    if (pipe2(ends, O_CLOEXEC) != 0) return -errno;
    call.lock_reader = ends[0];
  }
  {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  int result = 0;
  if (refuse) {
    result = sd_bus_reply_method_errorf(message, SD_BUS_ERROR_ACCESS_DENIED, "not allowed");
  } else {
    result = sd_bus_reply_method_return(message, "h", ends[1]); // the reply keeps its own copy
    // Our copy must go, or the read end would never see a hang-up after the caller closes its
    // lock.
    close(ends[1]);
  }
  // A positive result marks the message as handled.
  return result < 0 ? result : 1;
}

std::vector<InhibitCall> StandInLogind::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

bool StandInLogind::lock_open(std::size_t index) const {
  // at() throws for a call that was never made, which fails the test instead of polling a wrong
  // descriptor.
  const int reader = calls().at(index).lock_reader;
  return reader >= 0 && poll_reader(reader, 0) == 0;
}

bool StandInLogind::lock_closed_within(std::size_t index, std::chrono::milliseconds limit) const {
  const int reader = calls().at(index).lock_reader;
  // Nothing is ever written to the pipe, so an event here means that the last write end was
  // closed.
  return reader >= 0 &&
         (poll_reader(reader, static_cast<int>(limit.count())) & (POLLHUP | POLLIN)) != 0;
}

} // namespace tesk::platform::testing
