#!/usr/bin/env python3
"""Writes the fuzzer's seed corpus: real record sequences in the harness's step language
(tests/fuzz/PcStreamFuzz.cpp). Run again after changing the step language."""
import os
import struct

RAW, RECORD, TICKS, JUMP, DROP, CONNECT, UNLOCK, END = range(8)
cmPingReply, cmClientEndMinutes, cmClientEnd, cmLogin = 2, 5, 6, 7
cmRebootRequest, cmRemoteOrderOn, cmOrderFormRequest, cmOrder = 10, 12, 14, 16
cmBannerClicks, cmLockTicket, cmCloseTicket, cmStaffLogin = 20, 21, 22, 23


def op(kind, pc=0):
    return bytes([(kind << 2) | pc])


def record(pc, cmd, v1=0, text=b"", sub=0):
    return op(RECORD, pc) + bytes([cmd, sub]) + struct.pack("<i", v1) + bytes([len(text)]) + text


def wire(cmd, v1=0, text=b"", sub=0, v2=0, v3=0, amount=0):
    rec = struct.pack("<BBiiiq", cmd, sub, v1, v2, v3, amount) + text[:256].ljust(256, b"\0")
    assert len(rec) == 278
    return rec


def raw(pc, data):
    out = b""
    while data:
        chunk, data = data[:255], data[255:]
        out += op(RAW, pc) + bytes([len(chunk)]) + chunk
    return out


def ticks(pc, n):
    return op(TICKS, pc) + bytes([(n - 1) % 64])


def jump(pc, minutes):
    return op(JUMP, pc) + bytes([minutes])


SEEDS = {
    # A code log-in on a PC, ten minutes of use, the PC ends with its minutes.
    "seed-code-login-end": record(0, cmLogin, 0, b"admin") + ticks(0, 20) + jump(0, 10)
    + record(0, cmClientEndMinutes, 10),
    # The unlock code in capitals, then an end without minutes.
    "seed-unlock-code": record(1, cmLogin, 0, b"OPEN") + jump(1, 3) + record(1, cmClientEnd),
    # A priced session carried over midnight, the PC reconnects and the staff end it.
    "seed-midnight-split": op(UNLOCK, 2) + bytes([1]) + jump(2, 40) + jump(2, 30) + ticks(2, 5)
    + op(CONNECT, 2) + ticks(2, 20) + op(END, 2),
    # Remote ordering: order form, an order for two coffees, the session ends.
    "seed-order": op(UNLOCK, 0) + bytes([0]) + record(0, cmRemoteOrderOn)
    + record(0, cmOrderFormRequest) + raw(0, wire(cmOrder, 1, b"Coffee", v2=2, v3=0, amount=15000))
    + ticks(0, 30) + record(0, cmClientEndMinutes, 5),
    # Banner clicks, a reboot request while idle and during a session, server-only codes.
    "seed-misc": record(1, cmBannerClicks, 3, b"http://example.test/banner")
    + record(1, cmRebootRequest) + op(CONNECT, 1) + record(0, cmLogin, 0, b"admin")
    + record(0, cmRebootRequest) + record(0, cmLockTicket, 0, b"T123|127.0.0.9")
    + record(0, cmCloseTicket, 30, b"T123") + record(0, cmStaffLogin, 0, b"Eve")
    + record(0, cmPingReply) + record(0, 0) + record(0, 4) + record(0, 9) + op(END, 0),
    # A record split over three reads and two records joined in one read.
    "seed-partial": raw(0, wire(cmLogin, 0, b"admin")[:100]) + ticks(0, 2)
    + raw(0, wire(cmLogin, 0, b"admin")[100:200]) + raw(0, wire(cmLogin, 0, b"admin")[200:])
    + raw(1, wire(cmLogin, 0, b"open") + wire(cmClientEnd)),
    # The connection is lost in a session and comes back ten minutes later; a timed session
    # with automatic end runs out meanwhile on another PC.
    "seed-lost-contact": record(0, cmLogin, 0, b"admin") + op(UNLOCK, 1) + bytes([16 | 4])
    + jump(0, 5) + op(DROP, 0) + op(DROP, 1) + jump(0, 10) + op(CONNECT, 0) + op(CONNECT, 1)
    + ticks(0, 40) + record(1, cmClientEndMinutes, 1) + record(0, cmClientEnd),
    # A log-in on the kiosk PC (a ticket number) and keep-alive without replies.
    "seed-kiosk-keepalive": record(3, cmLogin, 0, b"123456") + ticks(3, 64) + ticks(3, 64)
    + record(3, cmPingReply),
}

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
os.makedirs(here, exist_ok=True)
for name, data in SEEDS.items():
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)
print(f"{len(SEEDS)} seeds in {here}")
