#!/usr/bin/python3
"""FTP server for the transfer tests.

Serves ROOT read-only to one user on a loopback port chosen by the system and prints that port on the
first line of standard output. It ends by itself when standard input closes (the test is gone) or after
--lifetime seconds. --mode injects one fault into every download:
  normal  plain pyftpdlib
  cut     after half of the file both connections are reset, as by a network failure
  short   after half of the file the data connection is closed cleanly and the transfer reported complete
  stall   after half of the file nothing more is sent
  silent  connections are accepted but never greeted
  trickle one byte every half second, so a bare stall check never fires
  huge    no size announced (SIZE refused) and endless data in place of the file
--tls-cert/--tls-key make it the stack's TLS server (tools/ftpserver.py): explicit TLS, required.
"""
import argparse
import logging
import os
import socket
import struct
import sys
import threading
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import ThreadedFTPServer

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from ftpserver import tls_handler  # noqa: E402


class HalfProducer:
    """Passes the file through until half of it has gone, then calls on_half."""

    def __init__(self, inner, limit, on_half):
        self.inner = inner
        self.limit = limit
        self.sent = 0
        self.on_half = on_half

    def more(self):
        if self.sent >= self.limit:
            return self.on_half()
        data = self.inner.more()[: self.limit - self.sent]
        self.sent += len(data)
        return data


def reset_and_exit(dtp):
    linger = struct.pack("ii", 1, 0)  # close with RST
    for sock in (dtp.socket, dtp.cmd_channel.socket):
        try:
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, linger)
        except OSError:
            pass
    os._exit(0)


def stall_forever():
    time.sleep(3600)
    return b""


class TrickleProducer:
    def __init__(self, inner):
        self.inner = inner
        self.pending = b""

    def more(self):
        if not self.pending:
            self.pending = self.inner.more()
            if not self.pending:
                return b""
        time.sleep(0.5)
        byte, self.pending = self.pending[:1], self.pending[1:]
        return byte


class EndlessProducer:
    def more(self):
        return b"\0" * 65536


FAULTS = {
    "cut": reset_and_exit,
    "short": lambda dtp: b"",
    "stall": lambda dtp: stall_forever(),
}


def faulty_dtp(mode, base):
    class FaultyDTP(base):
        def push_with_producer(self, producer):
            if mode == "trickle":
                return base.push_with_producer(self, TrickleProducer(producer))
            if mode == "huge":
                return base.push_with_producer(self, EndlessProducer())
            size = os.fstat(producer.file.fileno()).st_size
            base.push_with_producer(
                self, HalfProducer(producer, size // 2, lambda: FAULTS[mode](self)))

    return FaultyDTP


def serve_ftp(args):
    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elr")
    base = tls_handler(args.tls_cert, args.tls_key) if args.tls_cert else FTPHandler
    handler = type("Handler", (base,), {})
    handler.authorizer = authorizer
    handler.use_sendfile = False  # the producer must see every byte
    if args.mode != "normal":
        handler.dtp_handler = faulty_dtp(args.mode, handler.dtp_handler)
    if args.mode == "huge":
        handler.ftp_SIZE = lambda self, path: self.respond("502 Command not implemented.")
    server = ThreadedFTPServer((args.host, 0), handler)
    announce(server.address[1])
    server.serve_forever()


def serve_silent(args):
    listener = socket.socket(socket.AF_INET6 if ":" in args.host else socket.AF_INET)
    listener.bind((args.host, 0))
    listener.listen(8)
    announce(listener.getsockname()[1])
    held = []
    while True:
        held.append(listener.accept()[0])


def announce(port):
    print(port, flush=True)


def end_when_orphaned(lifetime):
    def watch_stdin():
        sys.stdin.buffer.read()
        os._exit(0)

    threading.Thread(target=watch_stdin, daemon=True).start()
    threading.Timer(lifetime, lambda: os._exit(0)).start()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--mode", default="normal", choices=["normal", "silent", "trickle", "huge"] + sorted(FAULTS))
    parser.add_argument("--lifetime", type=float, default=120.0)
    parser.add_argument("--tls-cert", default="")
    parser.add_argument("--tls-key", default="")
    args = parser.parse_args()
    logging.basicConfig(level=logging.WARNING)
    end_when_orphaned(args.lifetime)
    if args.mode == "silent":
        serve_silent(args)
    else:
        serve_ftp(args)


if __name__ == "__main__":
    main()
