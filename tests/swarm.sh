#!/bin/sh
# swarm.sh start|stop DIR: the loopback swarm of the updater's tests, started and
# stopped by CTest around them. Everything listens on 127.0.0.1 only, on ports free at
# start: an HTTPS server (a private CA made here; one more listener whose certificate
# comes from a CA nobody trusts), opentracker with the test torrents' hashes
# whitelisted, and aria2c seeders without DHT, local discovery or peer exchange.
# DIR/swarm.txt tells the tests the ports; DIR/*.pid are what stop ends.
set -eu
cmd=$1
dir=$2
here=$(cd "$(dirname "$0")" && pwd)
# Proxies would take the local requests elsewhere.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY no_proxy

stop() {
  for f in "$dir"/*.pid; do
    [ -f "$f" ] || continue
    kill "$(cat "$f")" 2>/dev/null || true
    rm -f "$f"
  done
}

case $cmd in
  stop) stop; exit 0 ;;
  start) ;;
  *) echo "usage: swarm.sh start|stop DIR" >&2; exit 2 ;;
esac

for tool in openssl opentracker aria2c mktorrent 7zz python3; do
  command -v $tool >/dev/null || { echo "swarm: $tool not found; run scripts/setup.sh" >&2; exit 1; }
done
stop
rm -rf "$dir"
mkdir -p "$dir/certs" "$dir/content"
dir=$(cd "$dir" && pwd)
cd "$dir"
# A start that fails leaves nothing running.
trap 'stop' EXIT
py() { python3 "$here/swarm.py" "$@"; }
set -- $(py ports 7)
https_main=$1 https_hostile=$2 https_crafted=$3 https_untrusted=$4 tracker=$5 seed_main=$6 seed_hostile=$7
announce="http://127.0.0.1:$tracker/announce"

# Certificates: a CA the tests trust, and one they never see.
cert() { # cert NAME CA: key and certificate for localhost signed by CA
  openssl req -newkey rsa:2048 -nodes -keyout certs/$1.key -out certs/$1.csr -subj "/CN=localhost" 2>/dev/null
  printf 'subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > certs/$1.ext
  openssl x509 -req -in certs/$1.csr -CA certs/$2.pem -CAkey certs/$2.key -CAcreateserial \
    -out certs/$1.pem -days 2 -extfile certs/$1.ext 2>/dev/null
}
for ca in ca rogue; do
  openssl req -x509 -newkey rsa:2048 -nodes -keyout certs/$ca.key -out certs/$ca.pem -days 2 \
    -subj "/CN=Tolvane test $ca $$" -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
done
cert server ca
cert impostor rogue
openssl x509 -in certs/ca.pem -outform der -out certs/ca.der

# The update torrent: three packs, an index file, a language file and a release.
noise() { head -c "$2" /dev/urandom > "$1"; }
m=content/VNX_Update
mkdir -p $m/drivers $m/indexes/VNX $m/tools/VNX/langs work
for p in DP_LAN_15 DP_Audio_150 DP_Video_20; do
  noise work/$p.inf 40000
  7zz a -mx0 $m/drivers/$p.7z ./work/$p.inf >/dev/null
done
noise $m/indexes/VNX/DP_LAN_15.bin 30000
printf 'STR_LANG_NAME = "Deutsch"\n' > $m/tools/VNX/langs/Deutsch.txt
noise $m/VNX_R170.exe 50000
mktorrent -a "$announce" -l 15 -o main.torrent $m >/dev/null

# The hostile torrent: kinds the program must never take, 300 packs and one good pack.
h=content/VNX_Hostile
mkdir -p $h/drivers $h/tools/VNX/langs
for f in settings.cfg tools/VNX/settings.cfg evil.dll drivers/evil.dll autorun.inf drivers/autorun.inf \
         run.bat drivers/DP_Run_1.bat.7z tools/VNX/langs/lang.dll download_test.exe readme.txt; do
  noise $h/$f 3000
done
i=1
while [ $i -le 300 ]; do noise $h/drivers/DP_Many${i}_2.7z 200; i=$((i + 1)); done
noise work/DP_Good_3.inf 20000
7zz a -mx0 $h/drivers/DP_Good_3.7z ./work/DP_Good_3.inf >/dev/null
mktorrent -a "$announce" -l 15 -o hostile.torrent $h >/dev/null

py craft crafted.torrent "$announce"

py infohash main.torrent > whitelist.txt
py infohash hostile.torrent >> whitelist.txt
chmod 755 . && chmod 644 whitelist.txt

# opentracker drops to an unprivileged user inside DIR: the whitelist path is inside.
opentracker -i 127.0.0.1 -p $tracker -P $tracker -w /whitelist.txt -d "$dir" </dev/null >tracker.log 2>&1 &
echo $! > tracker.pid
python3 "$here/swarm.py" serve certs $https_main:server:main.torrent $https_hostile:server:hostile.torrent \
  $https_crafted:server:crafted.torrent $https_untrusted:impostor:main.torrent </dev/null >https.log 2>&1 &
echo $! > https.pid

seeder() { # seeder NAME PORT
  aria2c --enable-dht=false --enable-dht6=false --bt-enable-lpd=false --enable-peer-exchange=false \
    --disable-ipv6=true --interface=127.0.0.1 --listen-port=$2 --seed-ratio=0.0 --bt-seed-unverified=true \
    --check-integrity=false --file-allocation=none --summary-interval=0 --console-log-level=warn \
    --bt-tracker-interval=1 --dir=content --log=$1-seed.log --log-level=notice $1.torrent </dev/null >$1-seed.out 2>&1 &
  echo $! > $1-seed.pid
}
seeder main $seed_main
seeder hostile $seed_hostile

# A client that announces before the seeder is listed waits for the tracker's interval.
py scrape-wait $tracker main.torrent 60
py scrape-wait $tracker hostile.torrent 60
for p in $https_main $https_hostile $https_crafted $https_untrusted; do
  n=0
  while ! python3 -c "import socket,sys; socket.create_connection(('127.0.0.1', $p), 1)" 2>/dev/null; do
    n=$((n + 1)); [ $n -lt 100 ] || { echo "swarm: no HTTPS server on $p" >&2; exit 1; }; sleep 0.1
  done
done

cat > swarm.txt <<TXT
https_main $https_main
https_hostile $https_hostile
https_crafted $https_crafted
https_untrusted $https_untrusted
tracker $tracker
TXT
trap - EXIT
echo "swarm: up in $dir (tracker $tracker, https $https_main)"
