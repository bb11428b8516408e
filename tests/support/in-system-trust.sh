#!/bin/sh
# Runs a command with a test certificate authority in the system's certificate store, where a
# public engine's authority is on a user's machine. In a private mount namespace /etc/ssl/certs is
# a copy of the system's store with the authority added, under the hashed name that OpenSSL looks
# up; the machine's own store is never touched. The command finds the authority and the servers'
# certificates (as make-test-certs.sh makes them) in the folder SITEHERD_SYSTEM_TEST_CA.
# Usage: in-system-trust.sh COMMAND [ARGUMENT...]. Exits 77 (skipped) where no mount namespace
# can be made.
set -eu
support=$(cd "$(dirname "$0")" && pwd)

if [ "$(id -u)" -ne 0 ] || ! unshare -m true 2>/dev/null; then
    echo "skipped: a private mount namespace needs root"
    exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sh "$support/make-test-certs.sh" "$work/ca"
authority="$work/ca/authority/ca.pem"

store="$work/store"
cp -a /etc/ssl/certs "$store"
cp "$authority" "$store/siteherd-test-ca.pem"
hash=$(openssl x509 -hash -noout -in "$authority")
n=0
while [ -e "$store/$hash.$n" ]; do n=$((n + 1)); done
ln -s siteherd-test-ca.pem "$store/$hash.$n"
if [ -f "$store/ca-certificates.crt" ]; then
    cat "$authority" >> "$store/ca-certificates.crt"
fi

# Whatever the caller's environment names besides the system's store is not what is tested here.
unset SSL_CERT_FILE SSL_CERT_DIR
export SITEHERD_SYSTEM_TEST_CA="$work/ca"
status=0
unshare -m sh -c 'mount --bind "$1" /etc/ssl/certs && shift && exec "$@"' sh "$store" "$@" ||
    status=$?
exit $status
