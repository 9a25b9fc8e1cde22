#!/usr/bin/env python3
"""Writes the seed corpus of the SDP fuzz target from the test fixtures (proto/tests/sdp_fixtures.hpp),
in LF and CRLF, plus candidate lines and join reply bodies. Rewrites proto/fuzz/sdp_seeds/."""

import pathlib
import re

HERE = pathlib.Path(__file__).resolve().parent
SEEDS = HERE / "sdp_seeds"
FIXTURES = HERE.parent / "tests" / "sdp_fixtures.hpp"


def fixtures():
    """The `inline const std::string NAME = "..." "...";` strings of the fixture header."""
    source = FIXTURES.read_text()
    for name, body in re.findall(r"inline const std::string (\w+) =(.*?);", source, re.S):
        text = "".join(re.findall(r'"((?:[^"\\]|\\.)*)"', body))
        yield name.lower(), text.encode().decode("unicode_escape").encode("latin-1")


SAMPLES = {
    "candidate_host": b"a=candidate:5a8e3c1f 1 udp 2130706431 192.168.1.20 53187 typ host generation 0 ufrag 9d3f\r\n",
    "candidate_srflx": b"candidate:c3f1a2b4 1 udp 1694498815 203.0.113.7 61000 typ srflx raddr 192.168.1.20 rport 53187",
    "candidate_ipv6": b"candidate:7b2d 1 udp 2130706175 fd00::20 53188 typ host",
    # Join replies: two bytes of status, then the body.
    "reply_code37": b"\xc8\x00" + b"37\r\n",
    "reply_sdp": b"\xc8\x00" + b"v=0\r\na=setup:active\r\n",
}


def main() -> None:
    SEEDS.mkdir(exist_ok=True)
    for old in SEEDS.iterdir():
        old.unlink()
    for name, text in fixtures():
        (SEEDS / f"{name}_lf").write_bytes(text)
        (SEEDS / f"{name}_crlf").write_bytes(text.replace(b"\n", b"\r\n"))
    for name, data in SAMPLES.items():
        (SEEDS / name).write_bytes(data)


if __name__ == "__main__":
    main()
