# Sourced by the export benches: an FTP server for the by-hand side. The stack's own server takes only
# the logins the application server makes for each export, so the by-hand fetches log in to a second
# server over the same folder, with the same certificate and over TLS as well, as a user would set one up.
#   start_hand_ftp STACK     starts it; sets hand_ftp (the URL of the served root) and hand_curl (curl
#                            with the stack's CA, TLS required); stop_hand_ftp STACK ends it by its pid
start_hand_ftp() {
  local stack=$1 port i
  port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  (umask 077 && /usr/bin/python3 -c 'import secrets; print(secrets.token_urlsafe(18))' >"$stack/hand-ftp.secret")
  nohup /usr/bin/python3 "$project/tools/ftpserver.py" --port "$port" --root "$stack/served" --user hand \
    --password-file "$stack/hand-ftp.secret" --tls-cert "$stack/ftp.pem" --tls-key "$stack/ftp.key" \
    >"$stack/hand-ftp.log" 2>&1 &
  echo $! >"$stack/hand-ftp.pid"
  for i in $(seq 1 100); do
    /usr/bin/python3 -c 'import socket, sys; socket.create_connection(("127.0.0.1", int(sys.argv[1])), 0.2)' \
      "$port" 2>/dev/null && break
    sleep 0.05
  done
  hand_ftp="ftp://hand:$(cat "$stack/hand-ftp.secret")@127.0.0.1:$port"
  hand_curl=(curl -s --ssl-reqd --cacert "$stack/ca.pem")
}

stop_hand_ftp() {
  if [ -f "$1/hand-ftp.pid" ]; then
    kill "$(cat "$1/hand-ftp.pid")" 2>/dev/null || true
    rm -f "$1/hand-ftp.pid"
  fi
}
