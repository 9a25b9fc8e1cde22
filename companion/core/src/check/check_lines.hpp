// The one-shot check's output: one line per step from what it found, each with what to do next
// where something is wrong, and a last line with the verdict. Pure: no I/O.
#pragma once

#include "check/check_findings.hpp"

#include <string>
#include <vector>

namespace tesk::core {

struct CheckVerdict {
  bool raknet = false;    // RakNet consoles can list and join the server through this PC
  bool nethernet = false; // NetherNet consoles can
  bool hidden = false;    // the server hides its status from consoles
  // Consoles on this network can list and join the server through this PC (the exit status 0).
  bool consoles_can_join = false;
};

// Consoles can list and join when the server does not hide its status, this PC is on a home
// network, no firewall rule is known to block tesk, and one transport works end to end: RakNet
// (a pong with a status, UDP 19132 free or held by tesk) or NetherNet (`GET /v1/join` answering a
// status, UDP 7551 free or held by tesk).
CheckVerdict check_verdict(const CheckFindings& found);

// "[ok]   Server: ...", "[fail] RakNet: ...", ..., then "Verdict: ...". Each step's line starts
// with a mark: [ok], [warn] (consoles may still join), [fail] (they cannot, through this PC),
// [info] or [skip] (not asked, an earlier step failed).
std::vector<std::string> check_lines(const CheckFindings& found);

} // namespace tesk::core
