"""tests/support/nginx.py: a local nginx serving HTTP/2 over TLS (the test CA's certificate) on 127.0.0.1, every
request answered at once by nginx itself: 200 with `body` (a static file). Skipped where nginx is not installed."""

from __future__ import annotations

import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time
from pathlib import Path

from .base import unused_port
from .tls import loopback_ca

_CONF = """\
daemon off;
master_process on;
worker_processes 1;
{user}pid {tmp}/nginx.pid;
error_log {tmp}/error.log warn;
events {{ worker_connections 4096; }}
http {{
    log_format served '$request_method $request_uri $status';
    access_log {tmp}/access.log served;
    client_body_temp_path {tmp}/client_body;
    proxy_temp_path {tmp}/proxy;
    fastcgi_temp_path {tmp}/fastcgi;
    uwsgi_temp_path {tmp}/uwsgi;
    scgi_temp_path {tmp}/scgi;
    keepalive_requests 10000000;
    server {{
        listen 127.0.0.1:{port} ssl http2 backlog=4096;
        ssl_certificate {tmp}/server.pem;
        ssl_certificate_key {tmp}/server.key;
        default_type application/json;
        root {tmp}/www;
        location / {{
            try_files /body.json =404;
        }}
    }}
}}
"""


def nginx_binary() -> str | None:
    return shutil.which("nginx") or next((p for p in ("/usr/sbin/nginx",) if os.path.exists(p)), None)


class LocalNginx:
    """`served()` lists (method, path, status) of every request nginx logged, in the order they finished."""

    scheme = "https"

    def __init__(self, body: str = '{"data":{"value":"v"}}') -> None:
        self.body = body
        self.port = 0
        self._tmp: Path | None = None
        self._proc: subprocess.Popen | None = None

    @property
    def url(self) -> str:
        return f"https://127.0.0.1:{self.port}"

    def start(self) -> LocalNginx:
        binary = nginx_binary()
        if binary is None:
            import pytest

            pytest.skip("nginx is not installed")
        self._tmp = Path(tempfile.mkdtemp(prefix="nginx-"))
        cert = loopback_ca().server_cert
        cert.private_key_pem.write_to_path(str(self._tmp / "server.key"))
        with open(self._tmp / "server.pem", "wb") as f:
            for blob in cert.cert_chain_pems:
                f.write(blob.bytes())
        (self._tmp / "www").mkdir()
        (self._tmp / "www" / "body.json").write_text(self.body)
        self.port = unused_port()
        conf = _CONF.format(tmp=self._tmp, port=self.port,
                            user="user root;\n" if os.geteuid() == 0 else "")
        (self._tmp / "nginx.conf").write_text(conf)
        self._proc = subprocess.Popen([binary, "-p", str(self._tmp), "-c", str(self._tmp / "nginx.conf"),
                                       "-e", str(self._tmp / "error.log")],
                                      stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while True:
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=0.5):
                    return self
            except OSError:
                if self._proc.poll() is not None or time.monotonic() > deadline:
                    log = (self._tmp / "error.log").read_text(errors="replace")
                    self.stop()
                    raise RuntimeError(f"nginx did not start: {log}")
                time.sleep(0.05)

    def served(self) -> list[tuple[str, str, int]]:
        path = self._tmp / "access.log"
        if not path.exists():
            return []
        lines = [ln.split() for ln in path.read_text().splitlines() if ln.strip()]
        return [(m, p, int(s)) for m, p, s in lines]

    def error_log(self) -> str:
        path = self._tmp / "error.log"
        return path.read_text(errors="replace") if path.exists() else ""

    def stop(self) -> None:
        if self._proc is not None:
            if self._proc.poll() is None:
                self._proc.send_signal(signal.SIGQUIT)
                try:
                    self._proc.wait(10)
                except subprocess.TimeoutExpired:
                    self._proc.kill()
                    self._proc.wait()
            self._proc = None
        if self._tmp is not None:
            shutil.rmtree(self._tmp, ignore_errors=True)
            self._tmp = None

    def __enter__(self) -> LocalNginx:
        return self.start()

    def __exit__(self, *exc) -> None:
        self.stop()
