#!/usr/bin/env bash
# Makes the certificates of the HTTPS tests in DIR with the OpenSSL command line:
#   ca.pem                          a test CA (trusted only through the client's CA option)
#   server.pem, server.key          signed by it, for HOST (a name or an IP address) and 127.0.0.1
#   self-signed.pem, self-signed.key  the same names, signed by nobody but itself
# Usage: make_certificates.sh DIR [HOST]
set -euo pipefail
dir=$1
host=${2:-127.0.0.1}
if [[ $host =~ ^[0-9.]+$ || $host == *:* ]]; then names="IP:$host,IP:127.0.0.1"; else names="DNS:$host,IP:127.0.0.1"; fi
cd "$dir"
quiet() { "$@" >/dev/null 2>&1 || { echo "make_certificates: $* failed" >&2; "$@"; exit 1; }; }
quiet openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj "/CN=tesk test CA" \
  -keyout ca.key -out ca.pem -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign
quiet openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=$host" -keyout server.key -out server.csr
printf 'subjectAltName=%s\nextendedKeyUsage=serverAuth\n' "$names" >server.ext
quiet openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile server.ext -out server.pem
quiet openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj "/CN=$host" \
  -addext "subjectAltName=$names" -keyout self-signed.key -out self-signed.pem
