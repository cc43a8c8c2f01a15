#!/usr/bin/env python3
"""An agent printing 50 MB as fast as it can, through the daemon.

Runs the release `qv run-as-daemon run` against a small stand-in service on
loopback whose event stream announces one workspace session. The session's
agent writes 50,000,000 bytes to its terminal. Reports, side by side:

  - the daemon's peak memory (VmHWM) before the agent started and after it
    ended, and their ratio: flat output streaming keeps it near 1;
  - how the output reached the service: bytes (must equal what was printed),
    number of uploads, and the spacing of uploads against the 500 ms flush
    period;
  - the throughput, next to `cat` of the same bytes into a pipe.
"""
import base64
import http
import http.server
import json
import os
import shutil
import socket
import socketserver
import statistics
import subprocess
import sys
import tempfile
import threading
import time

TOTAL = 50_000_000
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
QV = os.path.join(ROOT, "build", "qv")


class State:
    lock = threading.Lock()
    uploads = []  # (time, bytes)
    exited = threading.Event()
    stream_open = threading.Event()
    stop = threading.Event()
    pending = None  # an event for the open stream


class Service(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def setup(self):
        super().setup()
        # Without it each small reply waits for the client's delayed
        # acknowledgement (about 40 ms), and the bench measures that wait.
        self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def reply(self, status, body=b"{}"):
        # Status line, headers and body in one write, as a service would
        # send a small reply: split writes wait on each other's
        # acknowledgements.
        head = (f"HTTP/1.1 {status} {http.HTTPStatus(status).phrase}\r\n"
                f"Content-Type: application/json\r\nContent-Length: {len(body)}\r\n\r\n")
        self.wfile.write(head.encode() + body)
        self.wfile.flush()

    def body(self):
        return self.rfile.read(int(self.headers.get("Content-Length", 0)))

    def do_POST(self):
        data = self.body()
        if self.path == "/api/v1/daemon/register":
            return self.reply(200, b'{"id":"bench-daemon"}')
        if self.path.endswith("/output"):
            chunk = base64.b64decode(json.loads(data)["data"])
            with State.lock:
                State.uploads.append((time.monotonic(), len(chunk)))
        if self.path.endswith("/status") and b'"exited"' in data:
            State.exited.set()
        return self.reply(200)

    def do_DELETE(self):
        return self.reply(200)

    def do_GET(self):
        if not self.path.endswith("/stream"):
            return self.reply(404)
        self.send_response(200)
        self.send_header("Content-Type", "text/event-stream")
        self.end_headers()
        self.wfile.flush()
        State.stream_open.set()
        while not State.stop.wait(0.05):
            with State.lock:
                payload, State.pending = State.pending or b": keep-alive\n\n", None
            try:
                self.wfile.write(payload)
                self.wfile.flush()
            except OSError:
                return


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def vm_hwm_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def main():
    if not os.access(QV, os.X_OK):
        sys.exit(f"{QV} is missing: run scripts/setup first")
    server = Server(("127.0.0.1", 0), Service)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = f"http://127.0.0.1:{server.server_address[1]}"

    home = tempfile.mkdtemp(prefix="qv-bench-")
    bin_dir = os.path.join(home, "bin")
    os.makedirs(bin_dir)
    with open(os.path.join(bin_dir, "login-shell"), "w") as f:
        f.write('#!/bin/sh\nshift\n[ "$1" = -c ] && exec /bin/sh -c "$2"\nexec /bin/sh\n')
    with open(os.path.join(bin_dir, "claude"), "w") as f:
        f.write(f"#!/bin/sh\nhead -c {TOTAL} /dev/zero | tr '\\0' x\n")
    for name in ("login-shell", "claude"):
        os.chmod(os.path.join(bin_dir, name), 0o755)
    env = {
        "HOME": home,
        "PATH": bin_dir + ":" + os.environ.get("PATH", "/usr/bin:/bin"),
        "SHELL": os.path.join(bin_dir, "login-shell"),
        "QV_API_URL": url,
        "QV_API_KEY": "bench",
    }
    daemon = subprocess.Popen([QV, "run-as-daemon", "run"], env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    try:
        if not State.stream_open.wait(10):
            sys.exit("the daemon did not open its event stream")
        time.sleep(0.5)
        idle = vm_hwm_kib(daemon.pid)
        start = time.monotonic()
        announce(home)
        if not State.exited.wait(600):
            sys.exit("the agent did not finish")
        elapsed = time.monotonic() - start
        peak = vm_hwm_kib(daemon.pid)
    finally:
        State.stop.set()
        daemon.terminate()
        daemon.wait(10)
        server.shutdown()
        shutil.rmtree(home, ignore_errors=True)

    with State.lock:
        uploads = list(State.uploads)
    received = sum(n for _, n in uploads)
    gaps = [b[0] - a[0] for a, b in zip(uploads, uploads[1:])]
    early = sum(1 for g in gaps if g < 0.5)

    cat_start = time.monotonic()
    subprocess.run(f"head -c {TOTAL} /dev/zero | tr '\\0' x | cat > /dev/null", shell=True, check=True)
    cat_time = time.monotonic() - cat_start

    print(f"output printed:        {TOTAL} bytes")
    print(f"output received:       {received} bytes ({'nothing lost' if received == TOTAL else 'LOST ' + str(TOTAL - received)})")
    print(f"uploads:               {len(uploads)} (largest {max(n for _, n in uploads)} bytes)")
    if gaps:
        print(f"upload spacing:        median {statistics.median(gaps) * 1000:.1f} ms, "
              f"{early} of {len(gaps)} closer than the 500 ms flush period")
    print(f"daemon peak memory:    idle {idle} KiB, after 50 MB {peak} KiB, ratio {peak / idle:.2f}")
    print(f"time:                  daemon {elapsed:.2f} s, cat through a pipe {cat_time:.2f} s, "
          f"ratio {elapsed / cat_time:.1f}")


def announce(home):
    """Has the open event stream carry one workspace session."""
    event = {"session_id": "bench-session", "task_id": "bench-task", "command": "claude", "cwd": home}
    with State.lock:
        State.pending = ("event: workspace_init\ndata: " + json.dumps(event) + "\n\n").encode()


if __name__ == "__main__":
    main()
