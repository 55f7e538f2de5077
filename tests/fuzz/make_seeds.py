#!/usr/bin/env python3
"""Writes the fuzzer's seed corpus: real record sequences in the harness's step language
(tests/fuzz/PcStreamFuzz.cpp). Run again after changing the step language."""
import os
import struct

RAW, RECORD, TICKS, JUMP, DROP, CONNECT, UNLOCK, STAFF = range(8)
END = STAFF  # x = 0: staff end the session
# Variants (the step byte's top three bits).
WITH_V2, WORD = 1, 2  # a record with a quantity byte; a record whose text is a known word
DELIVER = 1           # staff mark the PC's orders delivered
# The harness's words (kWords in PcStreamFuzz.cpp), by index.
WORDS = ["T1", "T2", "T3", "T4", "T5", "T6", "T7", "T8", "t1", "admin", "open", "Coffee",
         "Cola", "Tea", "Printing", "T1|127.0.0.44", ""]
cmPingReply, cmClientEndMinutes, cmClientEnd, cmLogin = 2, 5, 6, 7
cmRebootRequest, cmRemoteOrderOn, cmOrderFormRequest, cmOrder = 10, 12, 14, 16
cmBannerClicks, cmLockTicket, cmCloseTicket, cmStaffLogin = 20, 21, 22, 23


def op(kind, pc=0, x=0):
    return bytes([(x << 5) | (kind << 2) | pc])


def record(pc, cmd, v1=0, text=b"", sub=0):
    return op(RECORD, pc) + bytes([cmd, sub]) + struct.pack("<i", v1) + bytes([len(text)]) + text


def word_record(pc, cmd, word, v1=0):
    """A record whose text is one of the harness's words."""
    return op(RECORD, pc, WORD) + bytes([cmd, 0]) + struct.pack("<i", v1) + bytes([WORDS.index(word)])


def order(pc, extra, quantity, text=b""):
    """An order record: the extra's ID, a quantity and the name the PC sends."""
    return (op(RECORD, pc, WITH_V2) + bytes([cmOrder, 0]) + struct.pack("<i", extra)
            + struct.pack("<b", quantity) + bytes([len(text)]) + text)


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
    # The unlock code in capitals (refused: codes compare exactly), then an end without minutes.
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
    # A ticket on the kiosk PC (PC4): ten minutes used, the PC ends with its minutes.
    "seed-ticket-session": word_record(3, cmLogin, "T1") + ticks(3, 20) + jump(3, 10)
    + record(3, cmClientEndMinutes, 10),
    # A second ticket during the first; the first (5 minutes) runs out, the PC ends later.
    "seed-ticket-second": word_record(3, cmLogin, "T2") + ticks(3, 3) + word_record(3, cmLogin, "T1")
    + jump(3, 4) + ticks(3, 64) + jump(3, 3) + ticks(3, 20) + record(3, cmClientEnd),
    # Tickets that must be refused: no credit, expired, disabled, another type, in use, a bar.
    "seed-ticket-refusals": b"".join(word_record(3, cmLogin, w) + ticks(3, 2)
                                     for w in ["T3", "T4", "T5", "T6", "T7", "T1|127.0.0.44", "t1"])
    + jump(3, 2) + record(3, cmClientEnd),
    # A ticket whose expiry passes during its session, a lost connection and a return, and
    # the session carried over midnight.
    "seed-ticket-lost": word_record(3, cmLogin, "T8") + jump(3, 40) + op(DROP, 3) + jump(3, 50)
    + op(CONNECT, 3) + ticks(3, 30) + record(3, cmClientEndMinutes, 200),
    # Orders against the catalogue: a known extra with a name of the PC's own, a price for
    # the profile, one ordered at the counter only, one without short code or name, an
    # unknown one, quantities out of range; delivered and billed at the end.
    "seed-orders-catalogue": op(UNLOCK, 0) + bytes([0]) + record(0, cmRemoteOrderOn)
    + order(0, 1, 2, b"Free Coffee") + order(0, 2, 1, b"Cola") + order(0, 3, 3)
    + order(0, 4, 1, b"Blank") + order(0, 99, 1, b"Caviar") + order(0, 1, 0) + order(0, 1, -5)
    + order(0, 2, 101) + op(STAFF, 0, DELIVER) + ticks(0, 10) + record(0, cmClientEndMinutes, 3),
    # Orders during a code session (default prices) and from an idle PC, the kiosk PC's
    # order on a ticket session, each delivered; the sessions end from the counter.
    "seed-orders-code-ticket": word_record(1, cmLogin, "admin") + order(1, 1, 1, b"x" * 60)
    + order(2, 2, 4) + word_record(3, cmLogin, "T1") + order(3, 1, 1) + op(STAFF, 1, DELIVER)
    + op(STAFF, 2, DELIVER) + op(STAFF, 3, DELIVER) + jump(0, 5) + op(END, 1) + op(END, 3),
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
