#!/usr/bin/python3
"""Runs a command under the restrictions of a systemd service unit that a process can put on itself
without systemd: NoNewPrivileges, an empty CapabilityBoundingSet and AmbientCapabilities, UMask,
SystemCallFilter (with SystemCallErrorNumber), RestrictAddressFamilies and MemoryDenyWriteExecute, read
from the unit file and enforced by seccomp as systemd does. A server that works under them here will not
be broken by them in the unit.

usage: unit-sandbox.py UNIT COMMAND [ARG...]
"""
import ctypes
import errno
import os
import socket
import subprocess
import sys

import seccomp

PR_SET_NO_NEW_PRIVS = 38
PR_CAPBSET_DROP = 24
PR_CAP_AMBIENT = 47
PR_CAP_AMBIENT_CLEAR_ALL = 4
SYS_CAPSET = 126  # x86_64
PROT_WRITE, PROT_EXEC = 0x2, 0x4
SHM_EXEC = 0o100000


def unit_settings(path):
    settings = {}
    with open(path, encoding="utf-8") as unit:
        for line in unit:
            line = line.strip()
            if not line or line[0] in "#;[" or "=" not in line:
                continue
            key, value = line.split("=", 1)
            settings.setdefault(key, []).append(value)
    return settings


def syscall_groups():
    """Every group systemd knows, as systemd-analyze prints them: {"@name": [syscall or @group, ...]}."""
    text = subprocess.run(["systemd-analyze", "syscall-filter"], check=True, capture_output=True,
                          text=True).stdout
    groups, current = {}, None
    for line in text.splitlines():
        if line.startswith("@"):
            current = groups.setdefault(line.strip(), [])
        elif current is not None and line.strip() and not line.strip().startswith("#"):
            current.append(line.strip())
    return groups


def expand(names, groups, seen=None):
    seen = set() if seen is None else seen
    result = set()
    for name in names:
        if name.startswith("@"):
            if name in seen:
                continue
            seen.add(name)
            result |= expand(groups[name], groups, seen)
        else:
            result.add(name)
    return result


def allowed_syscalls(filters, groups):
    """SystemCallFilter lines in order: an allow list, then '~' lines that take calls away."""
    allowed = None
    for value in filters:
        deny = value.startswith("~")
        names = expand(value.lstrip("~").split(), groups)
        if deny:
            allowed = (allowed if allowed is not None else set()) - names
        else:
            allowed = names if allowed is None else allowed | names
    return allowed


def address_families(values):
    families = set()
    for value in values:
        for name in value.split():
            families.add(int(getattr(socket, name)))
    return families


def build_filter(settings, groups):
    error = getattr(errno, settings.get("SystemCallErrorNumber", ["EPERM"])[-1])
    allowed = allowed_syscalls(settings.get("SystemCallFilter", []), groups)
    families = address_families(settings.get("RestrictAddressFamilies", []))
    no_wx = settings.get("MemoryDenyWriteExecute", ["no"])[-1] == "yes"
    f = seccomp.SyscallFilter(defaction=seccomp.ERRNO(error))
    conditional = {"socket", "mmap", "mprotect", "pkey_mprotect", "shmat"}
    for name in sorted(allowed):
        if name in conditional:
            continue
        try:
            f.add_rule(seccomp.ALLOW, name)
        except (RuntimeError, ValueError):
            pass  # a call this kernel's architecture or libseccomp does not know
    if "socket" in allowed:
        if families:
            for family in sorted(families):
                f.add_rule(seccomp.ALLOW, "socket", seccomp.Arg(0, seccomp.EQ, family))
        else:
            f.add_rule(seccomp.ALLOW, "socket")
    wx = PROT_WRITE | PROT_EXEC
    if "mmap" in allowed:
        for prot in ([0, PROT_WRITE, PROT_EXEC] if no_wx else [None]):
            f.add_rule(seccomp.ALLOW, "mmap", *([] if prot is None else [seccomp.Arg(2, seccomp.MASKED_EQ, wx, prot)]))
    for name in ("mprotect", "pkey_mprotect"):
        if name in allowed:
            args = [seccomp.Arg(2, seccomp.MASKED_EQ, PROT_EXEC, 0)] if no_wx else []
            f.add_rule(seccomp.ALLOW, name, *args)
    if "shmat" in allowed:
        f.add_rule(seccomp.ALLOW, "shmat", *([seccomp.Arg(2, seccomp.MASKED_EQ, SHM_EXEC, 0)] if no_wx else []))
    return f


def drop_capabilities(libc):
    for cap in range(64):
        if libc.prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0 and ctypes.get_errno() == errno.EINVAL:
            break
    libc.prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0)
    header = (ctypes.c_uint32 * 2)(0x20080522, 0)  # _LINUX_CAPABILITY_VERSION_3, this process
    data = (ctypes.c_uint32 * 6)()  # effective, permitted, inheritable: none, twice 32 bits
    if libc.syscall(SYS_CAPSET, header, data) != 0:
        raise OSError(ctypes.get_errno(), "capset")


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    settings = unit_settings(sys.argv[1])
    libc = ctypes.CDLL(None, use_errno=True)
    if "UMask" in settings:
        os.umask(int(settings["UMask"][-1], 8))
    if settings.get("CapabilityBoundingSet", [None])[-1] == "":
        drop_capabilities(libc)
    if settings.get("NoNewPrivileges", ["no"])[-1] == "yes" or "SystemCallFilter" in settings:
        if libc.prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0:
            raise OSError(ctypes.get_errno(), "PR_SET_NO_NEW_PRIVS")
    seccomp_filter = build_filter(settings, syscall_groups())
    command = sys.argv[2:]
    seccomp_filter.load()
    os.execv(command[0], command)


main()
