#!/usr/bin/env python3
"""A station that speaks the network variables' datagrams, for the tests.

Written from the datagram table (little-endian u32 fields):
  1 read request   kind, tag, index, subindex
  2 read answer    kind, status (2 ok, 1 failed), tag, index, subindex
                   [u16 3, u16 type, u32 length, data]   (ok only)
  3 write request  kind, tag, index, subindex, u16 3, u16 type, u32 length, data
  4 write answer   kind, status, tag, index, subindex
  5 telegram       kind, number, second, third, u32 length, data

Usage: netvar_peer.py <own address> <unit port>. The peer binds its own
address at port 1201 and sends to 127.0.0.1:<unit port>. It reads commands
on stdin, one a line, and answers each with one line on stdout:

  telegram NUMBER SECOND THIRD HEX   send a telegram                 -> sent
  read TAG INDEX SUB                 send a read request             -> sent
  write TAG INDEX SUB TYPE HEX       send a write request            -> sent
  raw HEX                            send these bytes                -> sent
  next MS                            the next datagram within MS ms:
        telegram NUMBER SECOND THIRD HEX | answer KIND STATUS TAG INDEX SUB [TYPE HEX]
        | request KIND TAG INDEX SUB STATUS (answered from the peer's dictionary)
        | bad HEX | none
  silent 0|1                         leave requests unanswered       -> ok
  malformed                          send the malformed table        -> sent REASON=N ...
  echo COUNT OUT BACK                round trips: telegram OUT with a counter, until
                                     telegram BACK carries twice the counter -> echo COUNT SECONDS
  plain COUNT PORT                   round trips through a plain echo at 127.0.0.1:PORT
                                     -> plain COUNT SECONDS
  quit
"""
import socket
import struct
import sys
import time

PORT = 1201


def le32(*words):
    return struct.pack("<%dI" % len(words), *words)


class Peer:
    def __init__(self, address, unit_port):
        self.unit = ("127.0.0.1", unit_port)
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind((address, PORT))
        self.silent = False
        # The peer's own dictionary: (index, subindex) -> (type, bytes).
        self.entries = {
            (0x2000, 0): (7, le32(0x11223344)),
            (0x2000, 1): (9, b"peer text"),
        }

    def send(self, data, to=None):
        self.sock.sendto(data, to or self.unit)

    def receive(self, ms):
        self.sock.settimeout(ms / 1000.0)
        try:
            data, _ = self.sock.recvfrom(2048)
            return data
        except socket.timeout:
            return None

    def answer_request(self, data):
        kind, tag, index, sub = struct.unpack_from("<4I", data)
        if kind == 1:
            entry = self.entries.get((index, sub))
            if self.silent:
                status = 0
            elif entry is None:
                self.send(le32(2, 1, tag, index, sub))
                status = 1
            else:
                type_, value = entry
                self.send(le32(2, 2, tag, index, sub) + struct.pack("<HHI", 3, type_, len(value)) + value)
                status = 2
            return "request 1 %d %d %d %d" % (tag, index, sub, status)
        _, type_, length = struct.unpack_from("<HHI", data, 16)
        value = data[24:24 + length]
        status = 0
        if not self.silent:
            ok = index >= 0x2000 and len(value) == length
            if ok:
                self.entries[(index, sub)] = (type_, value)
            status = 2 if ok else 1
            self.send(le32(4, status, tag, index, sub))
        return "request 3 %d %d %d %d %d %s" % (tag, index, sub, status, type_, value.hex())

    def describe(self, data):
        if len(data) < 4:
            return "bad " + data.hex()
        kind = struct.unpack_from("<I", data)[0]
        if kind == 5 and len(data) >= 20:
            number, second, third, length = struct.unpack_from("<4I", data, 4)
            if len(data) == 20 + length:
                return "telegram %d %d %d %s" % (number, second, third, data[20:].hex())
        if kind in (1, 3) and len(data) >= 16:
            return self.answer_request(data)
        if kind in (2, 4) and len(data) >= 20:
            status, tag, index, sub = struct.unpack_from("<4I", data, 4)
            line = "answer %d %d %d %d %d" % (kind, status, tag, index, sub)
            if kind == 2 and status == 2 and len(data) >= 28:
                _, type_, length = struct.unpack_from("<HHI", data, 20)
                line += " %d %s" % (type_, data[28:28 + length].hex())
            return line
        return "bad " + data.hex()

    def malformed(self):
        rows = [
            ("short", le32(1, 7, 0x2000, 0)[:15]),
            ("badlength", le32(1, 7, 0x2000, 0) + b"\0"),
            ("short", le32(2, 1, 7, 0x2000, 0)[:19]),
            ("badlength", le32(2, 1, 7, 0x2000, 0) + b"\0"),
            ("badlength", le32(2, 2, 7, 0x2000, 0) + struct.pack("<HHI", 3, 7, 3) + b"ab"),
            ("badlength", le32(2, 2, 7, 0x2000, 0) + struct.pack("<HHI", 3, 7, 3) + b"abcd"),
            ("badlength", le32(3, 7, 0x2000, 0) + struct.pack("<HHI", 3, 7, 4) + b"abc"),
            ("badlength", le32(3, 7, 0x2000, 0) + struct.pack("<HHI", 3, 7, 4) + b"abcde"),
            ("short", le32(3, 7, 0x2000, 0) + b"\3\0"),
            ("short", le32(4, 2, 7, 0x2000, 0)[:19]),
            ("badlength", le32(4, 2, 7, 0x2000, 0) + b"\0"),
            ("badlength", le32(5, 1, 0, 0, 4) + b"abc"),
            ("badlength", le32(5, 1, 0, 0, 4) + b"abcde"),
            ("badlength", le32(5, 1, 0, 0, 0xFFFFFFFF)),
            ("short", le32(5, 1, 0)),
            ("short", b"\5\0\0"),
            ("unknownkind", le32(9, 7, 0x2000, 0)),
            ("unknownkind", le32(0, 0, 0, 0, 0)),
            ("badlength", le32(5, 1, 0, 0, 493) + b"x" * 493),
            ("unawaited", le32(2, 1, 999, 0x2000, 0)),
            ("unawaited", le32(4, 2, 999, 0x2000, 0)),
            ("unawaited", le32(2, 2, 999, 0x2000, 0) + struct.pack("<HHI", 3, 7, 4) + b"abcd"),
        ]
        counts = {}
        for reason, data in rows:
            self.send(data)
            counts[reason] = counts.get(reason, 0) + 1
        return "sent " + " ".join("%s=%d" % item for item in sorted(counts.items()))

    def echo(self, count, out, back):
        start = time.monotonic()
        for i in range(1, count + 1):
            self.send(le32(5, out, 0, 0, 4, i))
            while True:
                data = self.receive(5000)
                if data is None:
                    return "lost %d" % i
                if len(data) >= 24 and struct.unpack_from("<2I", data) == (5, back) and \
                        struct.unpack_from("<I", data, 20)[0] == 2 * i:
                    break
        return "echo %d %.6f" % (count, time.monotonic() - start)

    def plain(self, count, port):
        start = time.monotonic()
        for i in range(1, count + 1):
            payload = le32(5, 1, 0, 0, 4, i)
            self.send(payload, ("127.0.0.1", port))
            while True:
                data = self.receive(5000)
                if data is None:
                    return "lost %d" % i
                if data == payload:
                    break
        return "plain %d %.6f" % (count, time.monotonic() - start)

    def command(self, words):
        verb = words[0]
        if verb == "telegram":
            number, second, third = (int(w, 0) for w in words[1:4])
            data = bytes.fromhex(words[4]) if len(words) > 4 else b""
            self.send(le32(5, number, second, third, len(data)) + data)
            return "sent"
        if verb == "read":
            self.send(le32(1, *(int(w, 0) for w in words[1:4])))
            return "sent"
        if verb == "write":
            tag, index, sub, type_ = (int(w, 0) for w in words[1:5])
            data = bytes.fromhex(words[5]) if len(words) > 5 else b""
            self.send(le32(3, tag, index, sub) + struct.pack("<HHI", 3, type_, len(data)) + data)
            return "sent"
        if verb == "raw":
            self.send(bytes.fromhex(words[1]))
            return "sent"
        if verb == "next":
            data = self.receive(int(words[1]))
            return "none" if data is None else self.describe(data)
        if verb == "silent":
            self.silent = words[1] == "1"
            return "ok"
        if verb == "malformed":
            return self.malformed()
        if verb == "echo":
            return self.echo(*(int(w, 0) for w in words[1:4]))
        if verb == "plain":
            return self.plain(*(int(w, 0) for w in words[1:3]))
        return "unknown " + verb


def main():
    peer = Peer(sys.argv[1], int(sys.argv[2]))
    print("ready", flush=True)
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] == "quit":
            break
        print(peer.command(words), flush=True)


if __name__ == "__main__":
    main()
