#!/usr/bin/python3
"""A desk of the end-to-end tests that speaks the protocol itself, from a loopback address of its own.

  rpc_client.py HOST PORT CAFILE SOURCE USER PASSWORDFILE [CALL ...]

Opens the connection as USER (bound to SOURCE, e.g. 127.0.0.5), then makes each CALL: "gen NAME"
(GetRegistro of tax 01, company 01, registration 110042490114, January 2026), "del NAME" (DelArquivo).
Prints one line per answer: "open ok" or "open refused", then "gen NAME RESULT", "del NAME ok|error
MESSAGE". Exit status 0 when every answer came.
"""
import json
import socket
import ssl
import sys


def lines(conn):
    buffer = b""
    while True:
        while b"\n" not in buffer:
            chunk = conn.recv(65536)
            if not chunk:
                return
            buffer += chunk
        line, buffer = buffer.split(b"\n", 1)
        yield json.loads(line)


def answer(stream, wanted):
    for message in stream:
        if message.get("id") == wanted:
            return message
    raise SystemExit("connection ended before answer %d" % wanted)


def main():
    host, port, cafile, source, user, password_file = sys.argv[1:7]
    calls = sys.argv[7:]
    with open(password_file, encoding="utf-8") as f:
        password = f.readline().rstrip("\n")
    context = ssl.create_default_context(cafile=cafile)
    raw = socket.create_connection((host, int(port)), timeout=60, source_address=(source, 0))
    with context.wrap_socket(raw, server_hostname=host) as conn:
        stream = lines(conn)
        ident = 1

        def call(method, params):
            nonlocal ident
            ident += 1
            conn.sendall(json.dumps({"jsonrpc": "2.0", "id": ident, "method": method, "params": params}).encode() + b"\n")
            return answer(stream, ident)

        opened = call("rpc.open", ["Dcl47213.rdmRedf", user, password])
        if opened.get("result") is not True:
            print("open refused", flush=True)
            return 0
        print("open ok", flush=True)
        for what in calls:
            verb, name = what.split(" ", 1)
            if verb == "gen":
                got = call("GetRegistro", ["01", "01", "110042490114", "2026-01-01", "2026-01-31", name])
                print("gen %s %s" % (name, got.get("result", got.get("error"))), flush=True)
            elif verb == "del":
                got = call("DelArquivo", [name])
                print("del %s %s" % (name, "ok" if "result" in got else "error " + got["error"]["message"]),
                      flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
