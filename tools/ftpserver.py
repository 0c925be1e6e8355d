#!/usr/bin/python3
"""Loopback FTP server for the local stack and the tests (pyftpdlib).

Reads the password from an owner-only file so that it never shows on a command line.
Usage: ftpserver.py --port PORT --root DIR --user USER --password-file FILE
                    [--passive-ports LOW-HIGH] [--write]
"""
import argparse
import logging
import os
import stat
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def read_password(path):
    mode = os.stat(path).st_mode
    if mode & (stat.S_IRWXG | stat.S_IRWXO):
        sys.exit("ftpserver: %s is readable by others; chmod 600 it" % path)
    with open(path, encoding="utf-8") as f:
        return f.readline().rstrip("\r\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password-file", required=True)
    parser.add_argument("--passive-ports", default="")
    parser.add_argument("--write", action="store_true")
    args = parser.parse_args()

    perm = "elradfmwMT" if args.write else "elr"
    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, read_password(args.password_file), args.root, perm=perm)

    handler = FTPHandler
    handler.authorizer = authorizer
    handler.banner = "redf ftp ready"
    if args.passive_ports:
        low, high = (int(p) for p in args.passive_ports.split("-"))
        handler.passive_ports = range(low, high + 1)

    logging.basicConfig(level=logging.INFO, format="%(asctime)s %(message)s")
    server = FTPServer((args.host, args.port), handler)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    main()
