#!/usr/bin/env python3
"""Where the screen's session set-up goes, against the local stack's application server, as medians:
the TCP connect, the TLS handshake, rpc.open with the login (Argon2id), one call (GetConnectString), and
a GetRegistro of one day of documents (its answer comes after progress lines), then DelArquivo.

    bench/session.py STACK_DIR [RUNS] [REGISTRATION]
"""
import json
import socket
import ssl
import statistics
import sys
import time

stack = sys.argv[1]
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 7
registration = sys.argv[3] if len(sys.argv) > 3 else "110042490114"
port = int(open(stack + "/appserver.port").read())
password = open(stack + "/user.secret").read().strip()
context = ssl.create_default_context(cafile=stack + "/ca.pem")  # the stack's own authority
context.minimum_version = ssl.TLSVersion.TLSv1_2


def call(lines, sock, ident, method, params):
    started = time.perf_counter()
    sock.sendall((json.dumps({"jsonrpc": "2.0", "id": ident, "method": method, "params": params}) + "\n").encode())
    while True:
        line = lines.readline()
        if not line:
            sys.exit("the server closed the connection during " + method)
        answer = json.loads(line)
        if answer.get("id") == ident:
            if "error" in answer:
                sys.exit(method + ": " + answer["error"].get("message", ""))
            return time.perf_counter() - started


phases = {k: [] for k in ("connect", "tls", "login", "call", "day", "delete")}
for run in range(runs):
    t0 = time.perf_counter()
    raw = socket.create_connection(("127.0.0.1", port), timeout=30)
    t1 = time.perf_counter()
    sock = context.wrap_socket(raw, server_hostname="127.0.0.1")
    t2 = time.perf_counter()
    lines = sock.makefile("r", encoding="utf-8")
    phases["connect"].append(t1 - t0)
    phases["tls"].append(t2 - t1)
    phases["login"].append(call(lines, sock, 1, "rpc.open", ["Dcl47213.rdmRedf", "demo", password]))
    phases["call"].append(call(lines, sock, 2, "GetConnectString", []))
    name = "SESSION%d" % run
    phases["day"].append(call(lines, sock, 3, "GetRegistro",
                              ["01", "01", registration, "2026-01-01", "2026-01-01", name]))
    phases["delete"].append(call(lines, sock, 4, "DelArquivo", [name]))
    sock.close()

ms = {k: statistics.median(v) * 1000 for k, v in phases.items()}
print("session set-up: connect %.2f ms, TLS %.1f ms, rpc.open with the login (Argon2id) %.1f ms, "
      "one call %.2f ms; GetRegistro of one day %.1f ms, DelArquivo %.2f ms (medians of %d)"
      % (ms["connect"], ms["tls"], ms["login"], ms["call"], ms["day"], ms["delete"], runs))
