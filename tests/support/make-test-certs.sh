#!/bin/sh
# Makes a throw-away certificate authority and server certificates signed by it, for TLS test
# peers on 127.0.0.1. Usage: make-test-certs.sh DIR [AUTHORITY-NAME]
#   DIR/authority/ca.pem              the authority, alone in its folder, for a client to trust
#   DIR/ca.key                        its key
#   DIR/good.pem, DIR/good.key        names 127.0.0.1 and localhost, valid now
#   DIR/expired.pem, DIR/expired.key  names 127.0.0.1, no longer valid
#   DIR/wrongname.pem, .key           valid now, but for other.invalid only
# EC keys keep the whole run at a few tens of milliseconds.
set -eu
dir=$1
name=${2:-Siteherd Test CA}
mkdir -p "$dir/authority"
cd "$dir"

key="-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
openssl req -x509 $key -keyout ca.key -out authority/ca.pem -days 2 \
    -subj "/CN=$name" 2>/dev/null

# leaf NAME CN SAN DAYS: a certificate signed by the authority above.
leaf() {
    openssl req -new $key -keyout "$1.key" -out "$1.csr" -subj "/CN=$2" 2>/dev/null
    printf 'basicConstraints=CA:FALSE\nsubjectAltName=%s\n' "$3" > "$1.ext"
    # A negative day count puts the end of validity before its start: expired at once.
    openssl x509 -req -in "$1.csr" -CA authority/ca.pem -CAkey ca.key -set_serial "$5" \
        -days "$4" -extfile "$1.ext" -out "$1.pem" 2>/dev/null
    rm -f "$1.csr" "$1.ext"
}
leaf good 127.0.0.1 IP:127.0.0.1,DNS:localhost 2 2
leaf expired 127.0.0.1 IP:127.0.0.1 -1 3
leaf wrongname other.invalid DNS:other.invalid 2 4
