#!/usr/bin/env python3
"""Helpers of the loopback swarm (swarm.sh): free ports, info hashes, a crafted
torrent with hostile paths, the HTTPS server of the update torrents, the tracker's
scrape. Everything binds and connects to 127.0.0.1 only."""
import hashlib
import http.server
import os
import socket
import ssl
import sys
import threading
import time
import urllib.parse
import urllib.request


def bdecode_span(data, i=0):
    """Returns (value, end) of the bencoded value at i."""
    c = data[i:i + 1]
    if c == b'i':
        end = data.index(b'e', i)
        return int(data[i + 1:end]), end + 1
    if c == b'l':
        i += 1
        items = []
        while data[i:i + 1] != b'e':
            v, i = bdecode_span(data, i)
            items.append(v)
        return items, i + 1
    if c == b'd':
        i += 1
        d = {}
        while data[i:i + 1] != b'e':
            k, i = bdecode_span(data, i)
            start = i
            v, i = bdecode_span(data, i)
            d[k] = v
            d[b'__span_' + k] = (start, i)
        return d, i + 1
    colon = data.index(b':', i)
    n = int(data[i:colon])
    return data[colon + 1:colon + 1 + n], colon + 1 + n


def bencode(v):
    if isinstance(v, int):
        return b'i%de' % v
    if isinstance(v, bytes):
        return b'%d:%s' % (len(v), v)
    if isinstance(v, str):
        return bencode(v.encode())
    if isinstance(v, list):
        return b'l' + b''.join(bencode(x) for x in v) + b'e'
    if isinstance(v, dict):
        keys = sorted(k.encode() if isinstance(k, str) else k for k in v)
        out = b'd'
        for k in keys:
            val = v[k.decode()] if k.decode() in v else v[k]
            out += bencode(k) + bencode(val)
        return out + b'e'
    raise TypeError(type(v))


def infohash(path):
    data = open(path, 'rb').read()
    d, _ = bdecode_span(data)
    s, e = d[b'__span_info']
    return hashlib.sha1(data[s:e]).hexdigest()


def craft(out, tracker):
    """A torrent whose file paths try to leave the save folder or name devices."""
    paths = [["..", "..", "escaped.7z"], ["drivers", "..", "..", "up.7z"], ["C:", "Windows", "x.dll"],
             ["drivers", "CON.7z"], ["drivers", "NUL"], ["drivers", "DP_Dots_1.7z."], ["...", "x.bin"],
             ["tools", "VNX", "langs", "a:b.txt"], ["indexes", "VNX", "..", "..", "DP_x.bin"]]
    piece = 16384
    files = [{"length": 100 + n, "path": p} for n, p in enumerate(paths)]
    total = sum(f["length"] for f in files)
    pieces = b''.join(hashlib.sha1(b'\0' * min(piece, total - o)).digest() for o in range(0, total, piece))
    t = {"announce": tracker, "info": {"name": "VNX_Crafted", "piece length": piece, "pieces": pieces, "files": files}}
    open(out, 'wb').write(bencode(t))


def ports(n):
    socks = []
    for _ in range(n):
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        socks.append(s)
    print(" ".join(str(s.getsockname()[1]) for s in socks))
    for s in socks:
        s.close()


def serve(args):
    """serve CERTDIR PORT:CERT:FILE ...: one HTTPS listener per triple, each serving
    FILE at /VNX_Update.torrent with its certificate."""
    certdir = args[0]

    def handler_for(path):
        class H(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                if self.path != "/VNX_Update.torrent":
                    self.send_error(404)
                    return
                body = open(path, 'rb').read()
                self.send_response(200)
                self.send_header("Content-Type", "application/x-bittorrent")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *a):
                pass
        return H

    servers = []
    for listener in args[1:]:
        port, cert, path = listener.split(":", 2)
        srv = http.server.ThreadingHTTPServer(("127.0.0.1", int(port)), handler_for(path))
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(os.path.join(certdir, cert + ".pem"), os.path.join(certdir, cert + ".key"))
        srv.socket = ctx.wrap_socket(srv.socket, server_side=True)
        servers.append(srv)
        threading.Thread(target=srv.serve_forever, daemon=True).start()
    while True:
        time.sleep(3600)


def scrape_wait(tracker_port, torrent, timeout):
    """Waits until the tracker lists a seeder of the torrent."""
    h = bytes.fromhex(infohash(torrent))
    url = "http://127.0.0.1:%s/scrape?info_hash=%s" % (tracker_port, urllib.parse.quote_from_bytes(h))
    end = time.time() + float(timeout)
    while time.time() < end:
        try:
            data = urllib.request.urlopen(url, timeout=2).read()
            d, _ = bdecode_span(data)
            entry = d.get(b'files', {}).get(h)
            if entry and entry.get(b'complete', 0) >= 1:
                return 0
        except OSError:
            pass
        time.sleep(0.2)
    print("no seeder of %s in the tracker's scrape" % torrent, file=sys.stderr)
    return 1


if __name__ == "__main__":
    cmd = sys.argv[1]
    if cmd == "ports":
        ports(int(sys.argv[2]))
    elif cmd == "infohash":
        print(infohash(sys.argv[2]))
    elif cmd == "craft":
        craft(sys.argv[2], sys.argv[3])
    elif cmd == "serve":
        serve(sys.argv[2:])
    elif cmd == "scrape-wait":
        sys.exit(scrape_wait(sys.argv[2], sys.argv[3], sys.argv[4]))
    else:
        sys.exit("unknown command " + cmd)
