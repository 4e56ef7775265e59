#!/usr/bin/env python3
"""A client of tarvod written from tarvod-protocol(7) alone, with the standard library only.

usage: tarvod-client-example.py SOCKET health       command 2: prints the protocol version
       tarvod-client-example.py SOCKET scan FILE    command 1 with FILE's contents
       tarvod-client-example.py SOCKET path FILE    command 1 with FILE's absolute name, size 0

SOCKET is the path of a Unix-domain socket or inet:PORT@HOST. A scan prints the result word, the
verdict and the found list. Exit status: 0 healthy or clean, 1 something found, 2 anything else.
"""
import os
import socket
import struct
import sys

FOUND_LIST = 0x1
FOUND_BITS = 0x20 | 0x40 | 0x80 | 0x20000 | 0x7C00000
INCOMPLETE_BITS = 0x1 | 0x2 | 0x4 | 0x8 | 0x10 | 0x200 | 0x1000 | 0x2000 | 0x4000 | 0x40000 | 0x70000000
NOTHING_FOUND = 0x100000


def connect(address):
    if address.startswith("inet:"):
        port, host = address[5:].split("@", 1)
        return socket.create_connection((host, int(port)), timeout=60)
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    sock.settimeout(60)
    sock.connect(address[6:] if address.startswith("local:") else address)
    return sock


def read_exactly(sock, size):
    data = b""
    while len(data) < size:
        piece = sock.recv(size - len(data))
        if not piece:
            raise EOFError("the daemon closed the connection")
        data += piece
    return data


def read_word(sock):
    return struct.unpack(">I", read_exactly(sock, 4))[0]


def read_string(sock):
    return read_exactly(sock, read_word(sock)).rstrip(b"\0").decode("utf-8", "replace")


def string(text):
    data = text.encode() + b"\0"
    return struct.pack(">I", len(data)) + data


def scan(sock, name, contents):
    """Command 1 with the found list; contents None asks the daemon to read the file `name`."""
    size = 0 if contents is None else len(contents)
    sock.sendall(struct.pack(">II", 1, FOUND_LIST) + string(name) + struct.pack(">I", size))
    if size:
        sock.sendall(contents)
    result = read_word(sock)
    found = [read_string(sock) for _ in range(read_word(sock))]
    return result, found  # no action was asked for: nothing else follows


def verdict(result):
    if result & FOUND_BITS:
        return 1, "found"
    if result & INCOMPLETE_BITS or not result & NOTHING_FOUND:
        return 2, "not scanned whole"
    return 0, "clean"


def main(argv):
    if len(argv) < 3 or argv[2] not in ("health", "scan", "path") or (argv[2] != "health") != (len(argv) == 4):
        sys.stderr.write(__doc__)
        return 2
    with connect(argv[1]) as sock:
        if argv[2] == "health":
            sock.sendall(struct.pack(">I", 2))
            version = read_word(sock)
            print("protocol version %d" % version)
            return 0 if version == 600 else 2
        if argv[2] == "scan":
            with open(argv[3], "rb") as f:
                contents = f.read()
            if not contents:  # the size 0 would name a file on the daemon's side
                print("%s: empty, nothing to scan" % argv[3])
                return 0
            result, found = scan(sock, os.path.basename(argv[3]), contents)
        else:
            result, found = scan(sock, os.path.abspath(argv[3]), None)
    status, words = verdict(result)
    print("%s: result 0x%08x, %s" % (argv[3], result, words))
    for line in found:
        print("    found: " + line)
    return status


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except (OSError, EOFError) as error:
        sys.stderr.write("tarvod-client-example: %s\n" % error)
        sys.exit(2)
