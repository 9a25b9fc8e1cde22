#!/usr/bin/env python3
"""Writes the fuzz seed corpus: unconnected pongs shaped like those Bedrock servers send,
plus a few broken and foreign datagrams. Run from anywhere; rewrites proto/fuzz/seeds/."""

import pathlib
import struct

from seed_writer import write_seeds

OFFLINE_MAGIC = bytes([0x00, 0xFF, 0xFF, 0x00, 0xFE, 0xFE, 0xFE, 0xFE,
                       0xFD, 0xFD, 0xFD, 0xFD, 0x12, 0x34, 0x56, 0x78])
SEEDS = pathlib.Path(__file__).resolve().parent / "seeds"


def pong(status: bytes, time=1_734_400_000_000, guid=0x5A3C_19E0_77D2_4B81,
         declared=None, trailing=b"") -> bytes:
    length = len(status) if declared is None else declared
    return (bytes([0x1C]) + struct.pack(">QQ", time, guid) + OFFLINE_MAGIC +
            struct.pack(">H", length) + status + trailing)


def ping(time=0, guid=int.from_bytes(b"teskrout", "big")) -> bytes:
    return bytes([0x01]) + struct.pack(">Q", time) + OFFLINE_MAGIC + struct.pack(">Q", guid)


SAMPLES = {
    "dedicated_server": pong(b"MCPE;Dedicated Server;686;1.21.2;0;10;11993382739493834214;"
                             b"Bedrock level;Survival;1;19132;19133;"),
    "realm_like": pong(b"MCPE;\xc2\xa7bSky \xc2\xa7aIslands;712;1.21.20;57;200;"
                       b"4872114569022315520;Hub;Adventure;2;19132;19133;"),
    "education": pong(b"MCEE;Classroom;589;1.20.0;2;30;8812;World;Creative;1;19132;-1;"),
    "six_fields": pong(b"MCPE;Minimal;671;1.20.80;1;5"),
    "eleven_fields": pong(b"MCPE;Eleven;671;1.20.80;1;5;77;lvl;Survival;0;19140"),
    "quoted_name": pong(b"MCPE; \"Quoted Server\"\xe3\x80\x80;686;1.21.2;3;10;1;w;Survival;1;;"),
    "number_edges": pong(b"MCPE;n;+0042;v;\t4294967297\xc2\xa0;-1;18446744073709551616;l;m;300;"
                         b"70000;65536;extra;fields"),
    "invalid_utf8": pong(b"MCPE;Caf\xff\xe9 \xed\xa0\x80;686;\xc0\xaf1.21;\xf0\x9f\x98;10"),
    "too_few_fields": pong(b"MCPE;Dedicated Server;686;1.21.2;0"),
    "empty_status": pong(b""),
    "overrun": pong(b"MCPE;Short;1;1;1;1", declared=10_000),
    "trailing_bytes": pong(b"MCPE;Padded;686;1.21.2;0;10", trailing=b"\x00" * 24),
    "time_extremes": pong(b"MCPE;Clock;686;1.21.2;0;10", time=2**64 - 1, guid=0),
    "probe_ping": ping(),
}


if __name__ == "__main__":
    write_seeds(SEEDS, SAMPLES)
