#!/usr/bin/python3
"""Loopback FTP server for the local stack and the tests (pyftpdlib).

Reads the password from an owner-only file so that it never shows on a command line.
Usage: ftpserver.py --port PORT --root DIR (--user USER --password-file FILE | --logins FILE)
                    [--passive-ports LOW-HIGH] [--write] [--list-depth N] [--flat] [--rate BYTES]
                    [--tls-cert PEM --tls-key PEM]

--list-depth N refuses listings (LIST, NLST, MLSD, STAT, SIZE...) of folders less than N levels below the
root: a read-only account then fetches a file whose folder it knows but cannot see the folders around it.
--flat serves every path from the root by its file name alone (for tests that stand in for a server).
--rate BYTES sends at most that many bytes a second per transfer (a slow link, for tests).
--logins FILE takes the logins from the application server's password file ("login:crypt-hash" lines,
read at each login): a login's home is the folder of that name under --root, and nothing else. Given
once per server when several share the root: a login is good when any of their files accepts it.
--tls-cert/--tls-key: explicit TLS (AUTH TLS) with that certificate and key, required on the control and
the data connections, so a plain login is refused.
"""
import argparse
import logging
import os
import stat
import sys

from pyftpdlib import handlers
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer


def read_password(path):
    mode = os.stat(path).st_mode
    if mode & (stat.S_IRWXG | stat.S_IRWXO):
        sys.exit("ftpserver: %s is readable by others; chmod 600 it" % path)
    with open(path, encoding="utf-8") as f:
        return f.readline().rstrip("\r\n")


class FlatFS(AbstractedFS):
    """For fault tests: every folder is the root, and a file is the root's file of that name."""

    def ftp2fs(self, ftppath):
        name = os.path.basename(self.ftpnorm(ftppath))
        candidate = os.path.join(self.root, name)
        return candidate if name and os.path.isfile(candidate) else self.root


class ListDepthAuthorizer(DummyAuthorizer):
    """Grants "l" only at or below list_depth folders under the user's home."""

    list_depth = 0

    def has_perm(self, username, perm, path=None):
        if perm == "l" and path is not None and self.list_depth > 0:
            home = os.path.realpath(self.get_home_dir(username))
            real = os.path.realpath(path)
            if os.path.isfile(real):
                real = os.path.dirname(real)
            relative = os.path.relpath(real, home)
            depth = 0 if relative == "." else len(relative.split(os.sep))
            if relative.startswith("..") or depth < self.list_depth:
                return False
        return super().has_perm(username, perm, path)


def tls_handler(cert, key):
    try:
        from pyftpdlib.handlers import TLS_DTPHandler, TLS_FTPHandler
    except ImportError:
        sys.exit("ftpserver: TLS needs python3-openssl")

    class HandshakeFirstDTPHandler(TLS_DTPHandler):
        """libcurl starts the data connection's handshake at once; pyftpdlib would take that early
        ClientHello for a client that went away and close the connection."""

        def readable(self):
            return self._ssl_accepting or super().readable()

        def handle_close(self):
            # A data connection no transfer used (the command was refused) ends without a reply.
            if not self._initialized:
                return self.close()
            return super().handle_close()

    for path in (cert, key):
        if not os.path.isfile(path):
            sys.exit("ftpserver: %s not found" % path)
    class TlsHandler(TLS_FTPHandler):
        @classmethod
        def get_ssl_context(cls):
            made = cls.ssl_context is None
            context = super().get_ssl_context()
            if made:
                # pyOpenSSL writes one 16 KiB record a call and the event loop then runs again for the
                # next: a transfer went at a third of what the socket takes. Whole buffers at once; a
                # write the socket cannot take yet is retried with the same bytes from a new object.
                from OpenSSL._util import lib

                lib.SSL_CTX_clear_mode(context._context, lib.SSL_MODE_ENABLE_PARTIAL_WRITE)
                context.set_mode(lib.SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER)
            return context

    # Files leave in 1 MiB reads, each one write of 64 records.
    handlers.FileProducer.buffer_size = 1 << 20
    HandshakeFirstDTPHandler.ac_out_buffer_size = 1 << 20
    handler = TlsHandler
    handler.certfile = cert
    handler.keyfile = key
    handler.tls_control_required = True
    handler.tls_data_required = True
    handler.dtp_handler = HandshakeFirstDTPHandler
    return handler


class ExportLoginsAuthorizer(DummyAuthorizer):
    """Each export's own login, from the application server's password file, confined to its folder."""

    def __init__(self, logins_files, root, perm, flat):
        super().__init__()
        self.logins_files = logins_files
        self.root = root
        self.perm = perm
        self.flat = flat  # every login at the root (for the fault tests' --flat)

    def lookup(self, username):
        """The hashes of that login, one per file that has it."""
        if not username or "/" in username or username.startswith("."):
            return []
        found = []
        for path in self.logins_files:
            try:
                with open(path, encoding="ascii") as f:
                    for line in f:
                        name, _, hashed = line.rstrip("\n").partition(":")
                        if name == username and hashed.startswith("$"):
                            found.append(hashed)
                            break
            except (OSError, UnicodeDecodeError):
                pass
        return found

    def validate_authentication(self, username, password, handler):
        import crypt
        from pyftpdlib.authorizers import AuthenticationFailed

        hashes = self.lookup(username)
        home = self.root if self.flat else os.path.join(self.root, username)
        if not any(crypt.crypt(password, hashed) == hashed for hashed in hashes) or not os.path.isdir(home):
            raise AuthenticationFailed("Authentication failed.")
        self.user_table[username] = {"pwd": "", "home": home, "perm": self.perm, "operms": {},
                                     "msg_login": "Login successful.", "msg_quit": "Goodbye."}

    def has_user(self, username):
        return bool(self.lookup(username))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", default="")
    parser.add_argument("--password-file", default="")
    parser.add_argument("--logins", action="append", default=[])
    parser.add_argument("--passive-ports", default="")
    parser.add_argument("--write", action="store_true")
    parser.add_argument("--list-depth", type=int, default=0)
    parser.add_argument("--flat", action="store_true")
    parser.add_argument("--rate", type=int, default=0, help="bytes a second sent per transfer (0: no limit)")
    parser.add_argument("--tls-cert", default="")
    parser.add_argument("--tls-key", default="")
    args = parser.parse_args()
    if bool(args.tls_cert) != bool(args.tls_key):
        sys.exit("ftpserver: --tls-cert and --tls-key go together")

    perm = "elradfmwMT" if args.write else "elr"
    if args.logins:
        authorizer = ExportLoginsAuthorizer(args.logins, args.root, perm, args.flat)
    elif args.user and args.password_file:
        authorizer = ListDepthAuthorizer()
        authorizer.list_depth = args.list_depth
        authorizer.add_user(args.user, read_password(args.password_file), args.root, perm=perm)
    else:
        sys.exit("ftpserver: give --user and --password-file, or --logins")

    handler = tls_handler(args.tls_cert, args.tls_key) if args.tls_cert else FTPHandler
    handler.authorizer = authorizer
    handler.banner = "redf ftp ready"
    if args.flat:
        handler.abstracted_fs = FlatFS
    if args.rate > 0:
        # A slow link, for tests that must act while a download runs.
        bases = (ThrottledDTPHandler,)
        if args.tls_cert:
            bases = (handler.dtp_handler,) + bases  # TLS below the throttle
        handler.dtp_handler = type("SlowDTPHandler", bases, {"write_limit": args.rate})
    if args.passive_ports:
        low, high = (int(p) for p in args.passive_ports.split("-"))
        handler.passive_ports = range(low, high + 1)

    logging.basicConfig(level=logging.INFO, format="%(asctime)s %(message)s")
    server = FTPServer((args.host, args.port), handler)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    main()
