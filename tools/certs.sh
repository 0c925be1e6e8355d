#!/usr/bin/env bash
# Certificates of an office's (or the local stack's) own certificate authority, with openssl.
#   tools/certs.sh ca DIR                  DIR/ca.pem and DIR/ca.key (owner-only); kept when there
#   tools/certs.sh server DIR NAME HOST... DIR/NAME.pem and DIR/NAME.key (owner-only), signed by DIR's
#                                          authority, valid for each HOST (a name or an address)
# KEY=rsa makes RSA keys (3072 bits) in place of EC P-256; DAYS (default 825) is how long they last.
# The desks trust DIR/ca.pem ([AppServer] CaFile, [Ftp] CaFile); the servers get NAME.pem and NAME.key.
set -euo pipefail

usage() { echo "usage: tools/certs.sh ca DIR | server DIR NAME HOST..." >&2; exit 2; }
die() { echo "certs: $*" >&2; exit 1; }
command -v openssl >/dev/null || die "openssl missing (apt-get install openssl)"

days=${DAYS:-825}

new_key() { # file
  if [ "${KEY:-ec}" = rsa ]; then
    (umask 077 && openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:3072 -out "$1" 2>/dev/null)
  else
    (umask 077 && openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:prime256v1 -out "$1" 2>/dev/null)
  fi
  chmod 600 "$1"
}

authority() { # dir
  local d=$1
  mkdir -p "$d"
  [ -f "$d/ca.pem" ] && [ -f "$d/ca.key" ] && return 0
  new_key "$d/ca.key"
  openssl req -x509 -new -key "$d/ca.key" -days "$days" -subj "/CN=REDF CA $(hostname -s 2>/dev/null || echo local)" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
    -out "$d/ca.pem" 2>/dev/null || die "cannot make the authority in $d"
}

server() { # dir name host...
  local d=$1 name=$2 san="" h
  shift 2
  [ -f "$d/ca.pem" ] && [ -f "$d/ca.key" ] || die "no authority in $d (tools/certs.sh ca $d)"
  [[ $name =~ ^[A-Za-z0-9._-]+$ ]] || die "bad certificate name: $name"
  for h in "$@"; do
    if [[ $h =~ ^[0-9.]+$ || $h == *:* ]]; then san+=",IP:$h"; else san+=",DNS:$h"; fi
  done
  new_key "$d/$name.key"
  local ext
  ext=$(mktemp)
  printf 'basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\nsubjectAltName=%s\n' \
    "${san#,}" >"$ext"
  openssl req -new -key "$d/$name.key" -subj "/CN=$1" 2>/dev/null |
    openssl x509 -req -CA "$d/ca.pem" -CAkey "$d/ca.key" -CAcreateserial -days "$days" -extfile "$ext" \
      -out "$d/$name.pem" 2>/dev/null || { rm -f "$ext"; die "cannot sign $name"; }
  rm -f "$ext" "$d/ca.srl"
}

[ $# -ge 2 ] || usage
case $1 in
  ca) [ $# = 2 ] || usage; authority "$2" ;;
  server) [ $# -ge 4 ] || usage; server "${@:2}" ;;
  *) usage ;;
esac
