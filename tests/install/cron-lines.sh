#!/usr/bin/env bash
# The crontab lines of README.md, run as cron runs them: each line's command, as the README
# writes it, by /bin/sh in an environment of HOME, LOGNAME, SHELL and cron's PATH=/usr/bin:/bin
# alone, against an installed tree (the program's path /usr/local/bin/siteherd put below the
# staging folder). Local engines stand in for the lists' engines: one over HTTP, one over HTTPS
# whose certificate comes from a private authority that only SSL_CERT_FILE names.
#   cron-lines.sh BUILD SOURCE
set -euo pipefail
build=$1
source=$2

command -v nginx >/dev/null || { echo "skipped: needs nginx (tools/setup installs it)"; exit 77; }
scratch=$(mktemp -d)
nginx_pid=
cleanup() {
  if [ -n "$nginx_pid" ]; then
    kill "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The crontab lines: five time fields, then the command.
lines=$(grep -E '^[0-9*/,-]+ [0-9*/,-]+ \* \* \*  ' "$source/README.md") || fail "README.md has no crontab line"
program=/usr/local/bin/siteherd
while IFS= read -r line; do
  grep -qF " $program --batch" <<<"$line" \
    || fail "a crontab line does not name the program as $program: $line"
done <<<"$lines"

DESTDIR="$scratch/root" cmake --install "$build" --prefix /usr/local >/dev/null
[ -x "$scratch/root$program" ] || fail "nothing installed at $program"
sh "$source/tests/support/make-test-certs.sh" "$scratch/certs"

# The engines: nginx on two free ports, plain and TLS, taking every submission.
free_port() {
  local port
  for _ in $(seq 50); do
    port=$((20000 + RANDOM % 40000))
    (echo >"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { echo "$port"; return 0; }
  done
  fail "no free port"
}
plain=$(free_port)
tls=$(free_port)
[ "$plain" != "$tls" ] || tls=$((plain + 1))
mkdir -p "$scratch/nginx"
cat >"$scratch/nginx/nginx.conf" <<EOF
daemon off;
master_process off;
worker_processes 1;
pid $scratch/nginx/nginx.pid;
error_log $scratch/nginx/error.log warn;
events { worker_connections 64; }
http {
    access_log $scratch/nginx/access.log;
    client_body_temp_path $scratch/nginx/client_body;
    proxy_temp_path $scratch/nginx/proxy;
    fastcgi_temp_path $scratch/nginx/fastcgi;
    uwsgi_temp_path $scratch/nginx/uwsgi;
    scgi_temp_path $scratch/nginx/scgi;
    server {
        listen 127.0.0.1:$plain;
        location / { return 200 "Danke\n"; }
    }
    server {
        listen 127.0.0.1:$tls ssl;
        ssl_certificate $scratch/certs/good.pem;
        ssl_certificate_key $scratch/certs/good.key;
        location / { return 200 "Danke\n"; }
    }
}
EOF
nginx -p "$scratch/nginx" -c "$scratch/nginx/nginx.conf" -e "$scratch/nginx/error.log" &
nginx_pid=$!
for _ in $(seq 100); do
  (echo >"/dev/tcp/127.0.0.1/$plain") 2>/dev/null && (echo >"/dev/tcp/127.0.0.1/$tls") 2>/dev/null \
    && break
  kill -0 "$nginx_pid" 2>/dev/null || { cat "$scratch/nginx/error.log" >&2; fail "nginx ended"; }
  sleep 0.1
done

# The user's home, with the lists and the private authority the README's lines name.
home="$scratch/home"
mkdir -p "$home/lists" "$home/certs"
cp "$scratch/certs/authority/ca.pem" "$home/certs/intranet-ca.pem"
list() {
  printf '[%s]\r\nURL=%s\r\n[SITES]\r\nhttps://www.my-shop.example/\r\nhttps://www.my-shop.example/produkt?id=7&lang=de\r\n' \
    "$1" "$2" >"$home/lists/$3"
}
list "IndexNow Engine" "http://127.0.0.1:$plain/indexnow?key=8f3b2c9d41e7a6f0&url=" indexnow.ini
list "Shop Engine" "127.0.0.1:$plain/add?url=" shops.ini
list "Intranet" "https://127.0.0.1:$tls/add?url=" intranet.ini

# Each line as cron runs it: its command by /bin/sh, in cron's environment. The sanitizer's
# settings of a sanitized build are passed on; they belong to the test build, not to cron.
sanitizer=()
for name in ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS; do
  [ -n "${!name:-}" ] && sanitizer+=("$name=${!name}")
done
ran=0
while IFS= read -r line; do
  command=$(sed -E 's/^([^ ]+ ){5} *//' <<<"$line")
  command=${command//$program/$scratch/root$program}
  status=0
  (cd "$home" && env -i HOME="$home" LOGNAME="$(id -un)" SHELL=/bin/sh PATH=/usr/bin:/bin \
    "${sanitizer[@]}" /bin/sh -c "$command") || status=$?
  logs=$(cat "$home"/lists/*.log 2>/dev/null || true)
  [ "$status" = 0 ] || fail "exit status $status for: $line"$'\n'"$logs"
  ran=$((ran + 1))
done <<<"$lines"

grep -q "Total *2 done *0 failed *0 timed out" "$home/lists/last-run.log" \
  || fail "the IndexNow line did not announce: $(cat "$home/lists/last-run.log")"
grep -q "Total *2 done *0 failed *0 timed out" "$home/lists/intranet.log" \
  || fail "the private authority was not trusted: $(cat "$home/lists/intranet.log")"
[ -s "$home/lists/run.csv" ] && [ -s "$home/lists/intranet.csv" ] || fail "a report is missing"
# The retry line found nothing left to send.
grep -q "Nothing to send again" "$home/lists/retry.log" || fail "$(cat "$home/lists/retry.log")"
# The site with its own query arrived whole, as a query value.
grep -q 'url=https://www.my-shop.example/produkt?id=7%26lang=de ' "$scratch/nginx/access.log" \
  || fail "the site went out otherwise: $(cat "$scratch/nginx/access.log")"
echo "ran $ran crontab lines of README.md under cron's environment"
