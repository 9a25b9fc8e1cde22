#!/usr/bin/env python3
"""Writes the seed corpus of the discovery fuzz target: the sealed datagrams, plaintexts,
ServerData records and signal texts of the NetherNet notes' vectors. Rewrites
proto/fuzz/discovery_seeds/."""

import pathlib
import struct

from seed_writer import write_seeds

SEEDS = pathlib.Path(__file__).resolve().parent / "discovery_seeds"


def header(length, packet_id, sender, reserved=b"\x00" * 8):
    return struct.pack("<HHQ", length, packet_id, sender) + reserved


CAPTURED_V7 = bytes.fromhex(
    "0712707269736d6172696e652d6861726e657373a22207312e32362e35310d426564726f636b206c6576656c"
    "00140000000001103161633565343831393932633235613008")
PUMPKIN_V6 = bytes.fromhex(
    "0610446564696361746564205365727665720e4372656174697665206c6576656c02000000000a000000000000"
    "0110396262363462636631343732376264620408")
V4 = bytes.fromhex("040353525605576f726c6402030000000800000000010408")
HEX_V7 = CAPTURED_V7.hex().encode()
FLAG = b"\x01" + b"\x00" * 7  # the reliable flag, as the game writes it on everything
CANDIDATE = b"CANDIDATEADD 42 candidate:1 1 udp 2122260223 192.168.1.2 50000 typ host"
LONG_OFFER = b"CONNECTREQUEST 9 v=0\r\n" + b"a=candidate:1 1 udp 1 10.0.0.2 5000 typ host\r\n" * 30

SAMPLES = {
    # Sealed datagrams.
    "request_pumpkin_reference": bytes.fromhex(
        "b3eca3eb83a6fcb079faf2eae2bf8abbaadb5906bc42bd63a0056274a26e013f6b9027ddcd144fe3ada066"
        "f65b76e8faff0f8709e13bf6858e2051c321db615e"),
    "request_pumpkin_current": bytes.fromhex(
        "ba539dab685df1c59ba406ec900f48e8249d28821c6e7149309d3fc289002201ee5a9a7b4fec49402ac545"
        "10cb744a96ff0f8709e13bf6858e2051c321db615e"),
    "request_computed": bytes.fromhex(
        "97d071a52b2d0f54bcff1803d9ab46407e1d29825955dafdbba1151fe6f2869ca86c78374760bc7f49cfba"
        "e4f0108606ff0f8709e13bf6858e2051c321db615e"),
    "request_flag_one": bytes.fromhex(
        "03c5f83a7013c55ed8c852004246fe4a233e1cc28fc91143889c7fb728054451cd68cd08bf3d655f5b110d"
        "5ec2aada22ff0f8709e13bf6858e2051c321db615e"),
    "ack_computed": bytes.fromhex(
        "b8b9b13e27dbb04ed3b7ac223ebf3bfcddfb6ee69947d68050ece2d09e8628dd9b7149799e42b148a81d05"
        "424790ca178d46895ee98ed237ac6f5e6983c536233f4e270f9e2de0d634e319627e4543b2"),
    "reliable_candidate": bytes.fromhex(
        "3867e035132c57cd695531f931815137090d268177378eb9b37e842da4b5399b5d73c12fd025396b27bea0"
        "c08e1cd62ae79a9849e860549b5ddb519c6df4776b96d616d7624d849a46704dd30d2d5fa2b9fd0948f9e7"
        "df1e3da29e79eac6dc972599b7d7393b28bd66dbc0ab83d8377d75ae6f69f9562a88d664687eadd64b4062"
        "bc072a9532370e62b08cb37e66112b4ca893b377ff3bf3c604ce4dae8eebfadfebc5eeed373f91cd61b0c4"
        "91c0a8e9bf370936585e61a38ba44c9b7e7fe2e4"),
    "message_connecterror": bytes.fromhex(
        "fe9605929acc594a4792cb45f423b588fa8a3d0ea7f9436e13eee820b106dcac667a5c256dc8db4de18f8b"
        "ca6c94d1007c2bdf4bf1050c7edca4b4a3b1dcb49726fc5afa9db75f169bed1c7d1635e4ae83fdf0174626"
        "cd7e557aedef75a9efc4"),
    # Plaintexts.
    "plain_request": header(20, 0, 0x1020304050607080),
    "plain_request_reliable_flag": header(18, 0, 99, b"\x01" + b"\x00" * 7),
    "plain_response_v7": header(20 + 4 + len(HEX_V7), 1, 7) + struct.pack("<I", len(HEX_V7)) + HEX_V7,
    "plain_response_upper_undercounted": header(30, 1, 7) + struct.pack("<I", 2) +
    PUMPKIN_V6.hex().upper().encode(),
    "plain_message": header(50, 2, 111) + struct.pack("<QI", 222, 18) + b"CONNECTERROR 42 15",
    "plain_message_undercounted": header(32 + 16, 2, 111) + struct.pack("<QI", 222, 16) +
    b"CONNECTRESPONSE 9 v=0\r\no=- 1 2 IN IP4 10.0.0.2\r\na=candidate:1 1 udp 1 10.0.0.2 5000 typ host\r\n",
    "plain_reliable_truncated": header(44, 3, 5, FLAG) + struct.pack("<QQQ", 6, 7, 8),
    "plain_reliable_candidate": header(147, 3, 0x1122334455667788, FLAG) +
    struct.pack("<QQQ", 0x0102030405060708, 0x0a0b0c0d0e0f1011, 1) +
    header(103, 2, 0x1122334455667788, FLAG) + struct.pack("<QI", 0x0102030405060708, 71) +
    CANDIDATE,
    "plain_reliable_undercounted": header(1172, 3, 9, FLAG) + struct.pack("<QQQ", 10, 11, 12) +
    header(1172, 2, 9, FLAG) + struct.pack("<QI", 10, 1140) + LONG_OFFER,
    "plain_ack": header(44, 4, 0x0102030405060708, FLAG) +
    struct.pack("<QQQ", 0x1122334455667788, 0x0a0b0c0d0e0f1011, 1),
    # ServerData.
    "server_data_v7": CAPTURED_V7,
    "server_data_v6": PUMPKIN_V6,
    "server_data_v4": V4,
    # Signal texts.
    "signal_candidate": b"CANDIDATEADD 7 candidate:1 1 udp 2113937151 192.168.1.5 50000 typ host "
                        b"generation 0 ufrag abcd network-id 1 network-cost 50",
    "signal_error_prefix": b"CONNECTERROR 42abc 37\r\n",
}


if __name__ == "__main__":
    write_seeds(SEEDS, SAMPLES)
