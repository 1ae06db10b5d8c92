"""Benchmark: the SDK against aiohttp, httpx and msgspec stacks on one loopback nginx, in one run.

    python3 bench/run.py           # full run (a few minutes)
    python3 bench/run.py --smoke   # quick check; exits non-zero only when something is broken

Writes bench/results/results.json and bench/results/results.png and prints a table and PASS/FAIL lines.
"""
from __future__ import annotations

import argparse
import importlib.util
import json
import os
import platform
import re
import shutil
import signal
import socket
import ssl
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

from data import chains_body, endpoints_body, held_chains_body  # noqa: E402

STACKS = ["sdk", "aiohttp", "httpx", "msgspec"]
BASELINES = ["aiohttp", "httpx", "msgspec"]
STACK_LABEL = {
    "sdk": "trelvane_sdk",
    "aiohttp": "aiohttp+orjson+dataclasses",
    "httpx": "httpx+pydantic",
    "msgspec": "aiohttp+msgspec",
    "wrk": "wrk",
}
PIP_NEEDS = {"aiohttp": "aiohttp", "orjson": "orjson", "httpx": "httpx[http2]", "h2": "httpx[http2]",
             "pydantic": "pydantic", "msgspec": "msgspec", "trustme": "trustme", "matplotlib": "matplotlib"}

FULL = {
    "reps": 3,
    "throughput": {"n": 20000, "warmup": 2000, "concurrency": 256},
    "large": {"n": 30, "warmup": 3},
    "lag": {"duration": 5.0, "concurrency": 64},
    "memory": {"n": 10000, "delay": 1.0},
    "bigmem": {"concurrency": 64},
    "giveback": {"concurrency": 128, "rounds": 3, "settle": 1.0},
    "giveback_closed": {"concurrency": 128, "rounds": 3, "settle": 1.0},
    "giveback_steady": {"concurrency": 200, "duration": 10.0, "interval": 0.1},
    "held": {"n": 100, "concurrency": 20, "settle": 1.0},
    "newconn": {"n": 200, "warmup": 5},
    "wrk_secs": 5,
}
SMOKE = {
    "reps": 1,
    "throughput": {"n": 1000, "warmup": 100, "concurrency": 64},
    "large": {"n": 5, "warmup": 1},
    "lag": {"duration": 1.0, "concurrency": 8},
    "memory": {"n": 500, "delay": 0.5},
    "bigmem": {"concurrency": 16},
    "giveback": {"concurrency": 16, "rounds": 1, "settle": 1.0},
    "giveback_closed": {"concurrency": 16, "rounds": 1, "settle": 1.0},
    "giveback_steady": {"concurrency": 16, "duration": 2.0, "interval": 0.1},
    "held": {"n": 10, "concurrency": 5, "settle": 1.0},
    "newconn": {"n": 20, "warmup": 1},
    "wrk_secs": 1,
}
# Stacks left out of a workload, and why.
SKIP = {
    ("memory", "httpx"): "httpcore's pool spends CPU in proportion to the requests waiting in it on every step, "
    "so 1,000 requests in flight against a 1 s server already take ~25 s and 10,000 would take well over 30 min",
}

# (metric key, label, True when higher is better)
METRICS = {
    "throughput": [("rps", "req/s", True), ("cpu_s_per_1k", "CPU s / 1k req", False)],
    "large": [("ms_median", "ms / call (median)", False), ("cpu_ms_per_call", "CPU ms / call", False)],
    "lag": [("lag_p99_ms", "loop lag p99 ms", False), ("lag_p50_ms", "loop lag p50 ms", False)],
    "memory": [("peak_delta_mb", "peak RSS delta MB", False), ("peak_rss_mb", "peak RSS MB", False)],
    "bigmem": [("peak_delta_mb", "peak RSS delta MB", False), ("peak_rss_mb", "peak RSS MB", False)],
    "giveback": [("retained_mb", "RSS kept 1 s after MB", False), ("peak_delta_mb", "peak RSS delta MB", False)],
    "giveback_closed": [("retained_mb", "RSS kept 1 s after MB", False),
                        ("peak_delta_mb", "peak RSS delta MB", False)],
    "giveback_steady": [("retained_1s_mb", "RSS kept 1 s after MB", False),
                        ("retained_end_mb", "RSS kept at end MB", False),
                        ("peak_delta_mb", "peak RSS delta MB", False)],
    "held": [("mb_per_result", "RSS MB per result", False)],
    "newconn": [("ms_median", "ms / call (median)", False), ("cpu_ms_per_call", "CPU ms / call", False)],
}
ALL_WORKLOADS = ["throughput", "large", "lag", "memory", "bigmem", "giveback", "giveback_closed", "giveback_steady",
                 "held", "newconn"]


def log(msg: str) -> None:
    print(msg, file=sys.stderr, flush=True)


# ---------------------------------------------------------------- prerequisites


def find_tool(name: str) -> str | None:
    return shutil.which(name) or next(
        (p for p in (f"/usr/sbin/{name}", f"/usr/bin/{name}") if os.access(p, os.X_OK)), None
    )


def ensure_prerequisites() -> None:
    missing_deb = [pkg for pkg in ("nginx", "wrk") if find_tool(pkg) is None]
    if missing_deb:
        log(f"installing Debian packages: {' '.join(missing_deb)}")
        sudo = [] if os.geteuid() == 0 else ["sudo"]
        env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
        subprocess.run(sudo + ["apt-get", "install", "-y", "-qq"] + missing_deb, check=True, env=env)
    missing_pip = sorted({pip for mod, pip in PIP_NEEDS.items() if importlib.util.find_spec(mod) is None})
    if missing_pip:
        log(f"installing Python packages: {' '.join(missing_pip)}")
        subprocess.run([sys.executable, "-m", "pip", "install", "-q"] + missing_pip, check=True)
    if importlib.util.find_spec("trelvane_sdk") is None:
        raise SystemExit("trelvane_sdk is not installed: run `pip install --no-build-isolation .` first")


# ---------------------------------------------------------------- servers


def free_port() -> int:
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_port(port: int, proc: subprocess.Popen, what: str, timeout: float = 15.0) -> None:
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            raise RuntimeError(f"{what} exited with {proc.returncode}")
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.5):
                return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError(f"{what} did not listen on port {port}")


NGINX_CONF = """\
daemon off;
master_process on;
worker_processes 2;
worker_rlimit_nofile 40000;
{user}pid {tmp}/nginx.pid;
error_log {tmp}/error.log warn;
events {{
    worker_connections 20000;
    multi_accept on;
}}
http {{
    access_log off;
    client_body_temp_path {tmp}/client_body;
    proxy_temp_path {tmp}/proxy;
    fastcgi_temp_path {tmp}/fastcgi;
    uwsgi_temp_path {tmp}/uwsgi;
    scgi_temp_path {tmp}/scgi;
    sendfile on;
    tcp_nopush on;
    tcp_nodelay on;
    keepalive_requests 10000000;
    keepalive_timeout 300s;
    http2_max_concurrent_streams 1024;
    open_file_cache max=16 inactive=600s;
    open_file_cache_valid 600s;
    server {{
        listen 127.0.0.1:{http_port} backlog=4096;
        listen 127.0.0.1:{https_port} ssl http2 backlog=4096;
        listen 127.0.0.1:{tls1_port} ssl backlog=4096;
        ssl_certificate {tmp}/server.pem;
        ssl_certificate_key {tmp}/server.key;
        ssl_protocols TLSv1.2 TLSv1.3;
        ssl_session_cache shared:SSL:1m;
        root {tmp}/www;
        default_type application/json;
        location = /v0/chains {{
            return 200 '{chains}';
        }}
        location = /v0/endpoints {{
        }}
    }}
}}
"""


class Servers:
    def __init__(self, tmp: Path, memory_delay: float) -> None:
        self.tmp = tmp
        self.procs: list[subprocess.Popen] = []
        chains = chains_body()
        endpoints = endpoints_body()
        held = held_chains_body()
        assert b"'" not in chains and b"$" not in chains
        (tmp / "www" / "v0").mkdir(parents=True)
        (tmp / "www" / "v0" / "endpoints").write_bytes(endpoints)
        # The held workload's admin base: its `chains` is the 1.24 MB list, a static file.
        (tmp / "www" / "held" / "v0").mkdir(parents=True)
        (tmp / "www" / "held" / "v0" / "chains").write_bytes(held)
        self.chains_len, self.endpoints_len, self.held_len = len(chains), len(endpoints), len(held)

        import trustme

        ca = trustme.CA()
        cert = ca.issue_cert("127.0.0.1", "localhost")
        self.ca_file = tmp / "ca.pem"
        ca.cert_pem.write_to_path(str(self.ca_file))
        cert.private_key_pem.write_to_path(str(tmp / "server.key"))
        with open(tmp / "server.pem", "wb") as f:
            for blob in cert.cert_chain_pems:
                f.write(blob.bytes())

        # The system trust store plus the test CA: what a client that trusts the usual roots and this CA loads.
        self.bundle_file = tmp / "bundle.pem"
        system = Path(ssl.get_default_verify_paths().openssl_cafile)
        with open(self.bundle_file, "wb") as f:
            f.write((system.read_bytes() + b"\n") if system.is_file() else b"")
            f.write(self.ca_file.read_bytes())

        self.http_port, self.https_port, self.tls1_port = free_port(), free_port(), free_port()
        conf = NGINX_CONF.format(
            tmp=tmp, http_port=self.http_port, https_port=self.https_port, tls1_port=self.tls1_port,
            chains=chains.decode(),
            user="user root;\n" if os.geteuid() == 0 else "",
        )
        (tmp / "nginx.conf").write_text(conf)
        nginx = find_tool("nginx")
        self.nginx_log = open(tmp / "nginx.out", "wb")
        self.nginx = subprocess.Popen(
            [nginx, "-p", str(tmp), "-c", str(tmp / "nginx.conf"), "-e", str(tmp / "error.log")],
            stdout=self.nginx_log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
        )
        self.procs.append(self.nginx)
        try:
            wait_port(self.http_port, self.nginx, "nginx")
            wait_port(self.https_port, self.nginx, "nginx")
            wait_port(self.tls1_port, self.nginx, "nginx")
        except RuntimeError:
            log((tmp / "nginx.out").read_text(errors="replace") + (tmp / "error.log").read_text(errors="replace"))
            raise

        self.slow = subprocess.Popen(
            [sys.executable, str(HERE / "slow_server.py"), "--delay", str(memory_delay)],
            stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True,
        )
        self.procs.append(self.slow)
        line = self.slow.stdout.readline().split()
        if len(line) != 2 or line[0] != "ready":
            raise RuntimeError("slow server did not start")
        self.slow_port = int(line[1])

        self.http_base = f"http://127.0.0.1:{self.http_port}/v0/"
        self.https_base = f"https://127.0.0.1:{self.https_port}/v0/"
        self.tls1_base = f"https://127.0.0.1:{self.tls1_port}/v0/"  # ALPN: http/1.1 only
        self.slow_base = f"http://127.0.0.1:{self.slow_port}/v0/"
        self.held_base = f"http://127.0.0.1:{self.http_port}/held/v0/"
        self.check()

    def check(self) -> None:
        ctx = ssl.create_default_context(cafile=str(self.ca_file))
        for base, c, paths in (
            (self.http_base, None, (("chains", self.chains_len), ("endpoints?limit=5000", self.endpoints_len))),
            (self.https_base, ctx, (("chains", self.chains_len), ("endpoints?limit=5000", self.endpoints_len))),
            (self.tls1_base, ctx, (("chains", self.chains_len),)),
            (self.held_base, None, (("chains", self.held_len),)),
        ):
            for path, size in paths:
                with urllib.request.urlopen(base + path, context=c, timeout=10) as r:
                    body = r.read()
                    if r.status != 200 or len(body) != size or r.headers["Content-Type"] != "application/json":
                        raise RuntimeError(f"unexpected answer from {base}{path}")
        ctx.set_alpn_protocols(["h2", "http/1.1"])
        with socket.create_connection(("127.0.0.1", self.https_port)) as raw:
            with ctx.wrap_socket(raw, server_hostname="127.0.0.1") as s:
                if s.selected_alpn_protocol() != "h2":
                    raise RuntimeError("nginx did not negotiate h2")
        with socket.create_connection(("127.0.0.1", self.tls1_port)) as raw:
            with ctx.wrap_socket(raw, server_hostname="127.0.0.1") as s:
                if s.selected_alpn_protocol() not in (None, "http/1.1"):
                    raise RuntimeError("nginx negotiated more than HTTP/1.1 on its HTTP/1.1 TLS port")

    def stop(self) -> None:
        for p in self.procs:
            if p.poll() is None:
                p.send_signal(signal.SIGQUIT if p is self.nginx else signal.SIGTERM)
        for p in self.procs:
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        self.nginx_log.close()


# ---------------------------------------------------------------- runs


def run_wrk(url: str, secs: int, connections: int) -> dict:
    threads = 2
    before = os.times()
    out = subprocess.run(
        [find_tool("wrk"), f"-t{threads}", f"-c{connections}", f"-d{secs}s", "--timeout", "10s",
         "-H", "Accept: application/json", "-H", "x-api-key: bench-key-0123456789", url],
        capture_output=True, text=True, check=True, timeout=secs + 60,
    )
    after = os.times()
    m = re.search(r"Requests/sec:\s+([\d.]+)", out.stdout)
    total = re.search(r"(\d+) requests in", out.stdout)
    if not m or not total:
        raise RuntimeError("cannot read wrk output:\n" + out.stdout + out.stderr)
    cpu = (after.children_user - before.children_user) + (after.children_system - before.children_system)
    reqs = int(total.group(1))
    return {"rps": float(m.group(1)), "cpu_s_per_1k": cpu / reqs * 1000.0 if reqs else float("nan"),
            "threads": threads, "connections": connections, "secs": secs}


def run_stack(stack: str, workload: str, base: str, http2: bool, params: dict, env: dict) -> dict:
    cmd = [sys.executable, str(HERE / "workloads.py"), "--stack", stack, "--workload", workload, "--base", base]
    if http2:
        cmd.append("--http2")
    for k, v in params.items():
        if k != "delay":
            cmd += [f"--{k}", str(v)]
    t0 = time.perf_counter()
    proc = subprocess.run(cmd, capture_output=True, text=True, env=env, timeout=900, cwd=str(HERE.parent))
    lines = [ln for ln in proc.stdout.splitlines() if ln.startswith("{")]
    if proc.returncode != 0 or not lines:
        return {"error": f"exit {proc.returncode}: {proc.stderr.strip()[-1500:]}"}
    result = json.loads(lines[-1])
    result["process_s"] = time.perf_counter() - t0
    return result


def median(values: list[float]) -> float:
    vals = [v for v in values if v == v]
    return statistics.median(vals) if vals else float("nan")


def fmt(v: float) -> str:
    if v != v:
        return "-"
    if abs(v) >= 1000:
        return f"{v:,.0f}"
    if abs(v) >= 100:
        return f"{v:.0f}"
    if abs(v) >= 10:
        return f"{v:.1f}"
    return f"{v:.3g}" if abs(v) < 1 else f"{v:.2f}"


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--smoke", action="store_true", help="small counts, one repetition (CI)")
    ap.add_argument("--reps", type=int, help="repetitions per stack and workload (medians are reported)")
    ap.add_argument("--stacks", default=",".join(STACKS))
    ap.add_argument("--workloads", default=",".join(ALL_WORKLOADS))
    ap.add_argument("--out", default=str(HERE / "results"))
    args = ap.parse_args()

    cfg = json.loads(json.dumps(SMOKE if args.smoke else FULL))
    reps = args.reps or cfg["reps"]
    import resource

    hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
    if hard != resource.RLIM_INFINITY and cfg["memory"]["n"] > hard - 256:
        log(f"open-file limit {hard}: the memory workload keeps {hard - 256} requests in flight")
        cfg["memory"]["n"] = hard - 256
    # End through `finally` (stopping nginx and the slow server) on SIGTERM too.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    stacks = [s for s in args.stacks.split(",") if s]
    workloads = [w for w in args.workloads.split(",") if w]
    ensure_prerequisites()

    started = time.perf_counter()
    broken: list[str] = []
    results: dict[str, list[dict]] = {}
    wrk: dict[str, dict] = {}
    tmp = Path(tempfile.mkdtemp(prefix="trv-bench-"))
    os.chmod(tmp, 0o755)
    servers = None
    try:
        servers = Servers(tmp, cfg["memory"]["delay"])
        env = dict(os.environ, SSL_CERT_FILE=str(servers.ca_file))
        env.pop("SSL_CERT_DIR", None)
        transports = {"h1": (servers.http_base, False), "h2": (servers.https_base, True),
                      "tls1": (servers.tls1_base, False)}
        # Calls that each need a new TLS connection verify against the system trust store plus the test CA.
        bundle_env = dict(env, SSL_CERT_FILE=str(servers.bundle_file))
        plan = []
        for w in workloads:
            if w in ("throughput", "large", "giveback", "giveback_steady"):
                plan += [(w, t) for t in ("h1", "h2")]
            elif w == "newconn":
                plan += [(w, t) for t in ("tls1", "h2")]
            elif w in ("lag", "bigmem", "held"):
                plan.append((w, "h1"))
            elif w == "giveback_closed":
                plan.append((w, "h2"))
            elif w == "memory":
                plan.append((w, "slow"))
        if "throughput" in workloads:
            for t, url in (("h1", servers.http_base + "chains"), ("h2", servers.https_base + "chains")):
                log(f"wrk {t} ...")
                wrk[t] = run_wrk(url, cfg["wrk_secs"], cfg["throughput"]["concurrency"])
        for rep in range(reps):
            for w, t in plan:
                order = stacks[rep % len(stacks):] + stacks[: rep % len(stacks)]
                for s in order:
                    if (w, s) in SKIP:
                        continue
                    base, http2 = (servers.slow_base, False) if t == "slow" else transports[t]
                    if w == "held":
                        base = servers.held_base
                    log(f"[{rep + 1}/{reps}] {w:<10} {t:<4} {s:<8} ...")
                    r = run_stack(s, w, base, http2, cfg[w], bundle_env if w == "newconn" else env)
                    key = f"{w}/{t}/{s}"
                    if "error" in r:
                        broken.append(f"{key}: {r['error']}")
                        log(f"    FAILED: {r['error']}")
                    elif w == "memory" and r.get("errors"):
                        log(f"    {r['errors']} of {r['in_flight']} requests failed: {r.get('first_error')}")
                        if s == "sdk":
                            broken.append(f"{key}: {r['errors']} requests failed: {r.get('first_error')}")
                    results.setdefault(key, []).append(r)
    finally:
        if servers is not None:
            servers.stop()
        shutil.rmtree(tmp, ignore_errors=True)

    summary = summarize(results, wrk, stacks)
    targets = evaluate(summary, wrk)
    print_table(summary, wrk, stacks, cfg)
    print()
    for t in targets:
        print(f"{'PASS' if t['pass'] else 'FAIL'}  {t['name']}: {t['detail']}")
    out = Path(args.out)
    out.mkdir(parents=True, exist_ok=True)
    doc = {
        "mode": "smoke" if args.smoke else "full",
        "reps": reps,
        "config": cfg,
        "machine": {"cpus": os.cpu_count(), "python": platform.python_version(), "platform": platform.platform()},
        "versions": versions(),
        "bodies": {"chains_bytes": len(chains_body()), "endpoints_bytes": len(endpoints_body()),
                   "held_chains_bytes": len(held_chains_body())},
        "wrk": wrk,
        "summary": summary,
        "targets": targets,
        "runs": results,
        "skipped": {f"{w}/{s}": why for (w, s), why in SKIP.items()},
        "broken": broken,
        "elapsed_s": time.perf_counter() - started,
    }
    (out / "results.json").write_text(json.dumps(doc, indent=1, default=str))
    try:
        plot(summary, wrk, stacks, out / "results.png", doc["mode"], cfg)
    except Exception as e:  # the chart is a convenience; the numbers are in results.json
        log(f"chart not written: {e!r}")
    print(f"\nwrote {out / 'results.json'} and {out / 'results.png'} in {doc['elapsed_s']:.0f} s")
    if broken:
        print("\nBROKEN:")
        for b in broken:
            print("  " + b)
        return 1
    return 0


def versions() -> dict:
    from importlib.metadata import PackageNotFoundError, version

    v = {}
    for pkg in ("trelvane_sdk", "aiohttp", "orjson", "httpx", "h2", "pydantic", "msgspec"):
        try:
            v[pkg] = version(pkg)
        except PackageNotFoundError:
            v[pkg] = None
    for tool, flag in (("nginx", "-v"), ("wrk", "-v")):
        p = subprocess.run([find_tool(tool), flag], capture_output=True, text=True)
        v[tool] = (p.stderr + p.stdout).strip().splitlines()[0] if (p.stderr + p.stdout).strip() else None
    return v


def summarize(results: dict, wrk: dict, stacks: list[str]) -> dict:
    summary: dict[str, dict] = {}
    for key, runs in results.items():
        w, t, s = key.split("/")
        ok = [r for r in runs if "error" not in r]
        if not ok:
            continue
        summary.setdefault(f"{w}/{t}", {})[s] = {m: median([r[m] for r in ok]) for m, _, _ in METRICS[w]}
    return summary


def advantage(sdk: float, other: float, higher_better: bool) -> float:
    """How many times better the SDK is (> 1 means the SDK wins)."""
    if sdk != sdk or other != other or sdk <= 0 or other <= 0:
        return float("nan")
    return sdk / other if higher_better else other / sdk


def evaluate(summary: dict, wrk: dict) -> list[dict]:
    def get(group: str, stack: str, metric: str) -> float:
        return summary.get(group, {}).get(stack, {}).get(metric, float("nan"))

    targets = []

    def add(name: str, ratio: float, need: float, detail: str) -> None:
        targets.append({"name": name, "ratio": ratio, "need": need, "pass": ratio == ratio and ratio >= need,
                        "detail": detail})

    for t, label in (("h1", "HTTP/1.1"), ("h2", "HTTPS+h2")):
        g = f"throughput/{t}"
        sdk = get(g, "sdk", "rps")
        for b, need in (("aiohttp", 6.0), ("httpx", 8.0)):
            r = advantage(sdk, get(g, b, "rps"), True)
            add(f"throughput {label} >= {need:g}x {b}", r, need,
                f"{fmt(sdk)} vs {fmt(get(g, b, 'rps'))} req/s = {r:.2f}x")
        sdk_cpu = get(g, "sdk", "cpu_s_per_1k")
        r = advantage(sdk_cpu, get(g, "aiohttp", "cpu_s_per_1k"), False)
        add(f"CPU per request {label} <= 1/4 of aiohttp", r, 4.0,
            f"{fmt(sdk_cpu)} vs {fmt(get(g, 'aiohttp', 'cpu_s_per_1k'))} CPU s / 1k req = {r:.2f}x less")
        if t in wrk:
            r = sdk / wrk[t]["rps"]
            add(f"throughput {label} >= 30% of wrk (stretch)", r, 0.30,
                f"{fmt(sdk)} vs {fmt(wrk[t]['rps'])} req/s = {r * 100:.0f}%")
    for t, label in (("h1", "HTTP/1.1"), ("h2", "HTTPS+h2")):
        g = f"large/{t}"
        sdk = get(g, "sdk", "ms_median")
        r = advantage(sdk, get(g, "httpx", "ms_median"), False)
        add(f"large responses {label} >= 2x faster than httpx+pydantic", r, 2.0,
            f"{fmt(sdk)} vs {fmt(get(g, 'httpx', 'ms_median'))} ms = {r:.2f}x")
        r = advantage(sdk, get(g, "msgspec", "ms_median"), False)
        add(f"large responses {label} >= 1.5x faster than aiohttp+msgspec", r, 1.5,
            f"{fmt(sdk)} vs {fmt(get(g, 'msgspec', 'ms_median'))} ms = {r:.2f}x")
        sdk_cpu = get(g, "sdk", "cpu_ms_per_call")
        r = advantage(sdk_cpu, get(g, "msgspec", "cpu_ms_per_call"), False)
        add(f"large responses {label} >= 1.5x less CPU than aiohttp+msgspec", r, 1.5,
            f"{fmt(sdk_cpu)} vs {fmt(get(g, 'msgspec', 'cpu_ms_per_call'))} CPU ms / call = {r:.2f}x")
    sdk = get("lag/h1", "sdk", "lag_p99_ms")
    r = advantage(sdk, get("lag/h1", "aiohttp", "lag_p99_ms"), False)
    add("event-loop lag p99 >= 20x lower than aiohttp", r, 20.0,
        f"{fmt(sdk)} vs {fmt(get('lag/h1', 'aiohttp', 'lag_p99_ms'))} ms = {r:.1f}x")
    sdk = get("memory/slow", "sdk", "peak_delta_mb")
    r = advantage(sdk, get("memory/slow", "aiohttp", "peak_delta_mb"), False)
    add("peak RSS with requests in flight <= aiohttp", r, 1.0,
        f"{fmt(sdk)} vs {fmt(get('memory/slow', 'aiohttp', 'peak_delta_mb'))} MB above the idle process = {r:.2f}x")
    sdk = get("bigmem/h1", "sdk", "peak_delta_mb")
    r = advantage(sdk, get("bigmem/h1", "msgspec", "peak_delta_mb"), False)
    add("peak RSS with 1 MB responses in flight <= aiohttp+msgspec", r, 1.0,
        f"{fmt(sdk)} vs {fmt(get('bigmem/h1', 'msgspec', 'peak_delta_mb'))} MB above the idle process = {r:.2f}x")
    for g, what in (("giveback/h1", "after bursts of 1 MB responses, HTTP/1.1"),
                    ("giveback/h2", "after bursts of 1 MB responses, HTTPS+h2"),
                    ("giveback_closed/h2", "after 1 MB bursts whose loop closed, HTTPS+h2")):
        sdk, other = get(g, "sdk", "retained_mb"), get(g, "aiohttp", "retained_mb")
        # Under 1 MB kept (or less than before the burst) counts as 1 MB: noise, and a ratio needs it.
        r = advantage(max(sdk, 1.0), max(other, 1.0), False) if sdk == sdk and other == other else float("nan")
        add(f"RSS kept 1 s {what} <= aiohttp", r, 1.0,
            f"{fmt(sdk)} vs {fmt(other)} MB above the process before the bursts = {r:.2f}x")
    for t, label in (("h1", "HTTP/1.1"), ("h2", "HTTPS+h2")):
        g = f"giveback_steady/{t}"
        sdk, other = get(g, "sdk", "retained_1s_mb"), get(g, "aiohttp", "retained_1s_mb")
        r = advantage(max(sdk, 1.0), max(other, 1.0), False) if sdk == sdk and other == other else float("nan")
        add(f"RSS kept 1 s after a burst of 1 MB responses, light traffic going on, {label} <= aiohttp", r, 1.0,
            f"{fmt(sdk)} vs {fmt(other)} MB above the process before the burst = {r:.2f}x")
    sdk, other = get("held/h1", "sdk", "mb_per_result"), get("held/h1", "msgspec", "mb_per_result")
    r = advantage(sdk, 2.0, False)
    add("RSS per held result of a 1.24 MB body <= 2 MB", r, 1.0, f"{fmt(sdk)} MB per result")
    r = advantage(sdk, other, False)
    add("RSS per held result of a 1.24 MB body <= 1/2 of aiohttp+msgspec", r, 2.0,
        f"{fmt(sdk)} vs {fmt(other)} MB per result = {r:.2f}x less")
    for t, label in (("tls1", "HTTPS/1.1"), ("h2", "HTTPS+h2")):
        g = f"newconn/{t}"
        sdk, other = get(g, "sdk", "ms_median"), get(g, "aiohttp", "ms_median")
        r = advantage(sdk, other, False)
        add(f"a new connection per call (system trust store + test CA), {label} <= aiohttp", r, 1.0,
            f"{fmt(sdk)} vs {fmt(other)} ms per call = {r:.2f}x")
    return targets


GROUPS = ["throughput/h1", "throughput/h2", "large/h1", "large/h2", "lag/h1", "memory/slow", "bigmem/h1",
          "giveback/h1", "giveback/h2", "giveback_closed/h2", "giveback_steady/h1",
          "giveback_steady/h2", "held/h1", "newconn/tls1", "newconn/h2"]


def group_labels(cfg: dict) -> dict:
    return {
        "throughput/h1": "throughput, HTTP/1.1",
        "throughput/h2": "throughput, HTTPS (h2)",
        "large/h1": "1 MB response, HTTP/1.1",
        "large/h2": "1 MB response, HTTPS (h2)",
        "lag/h1": f"loop lag, {cfg['lag']['concurrency']} x 1 MB in flight",
        "memory/slow": f"{cfg['memory']['n']:,} in flight, slow server",
        "bigmem/h1": f"{cfg['bigmem']['concurrency']} x 1 MB in flight",
        "giveback/h1": f"{cfg['giveback']['rounds']} x {cfg['giveback']['concurrency']} x 1 MB, HTTP/1.1",
        "giveback/h2": f"{cfg['giveback']['rounds']} x {cfg['giveback']['concurrency']} x 1 MB, HTTPS (h2)",
        "giveback_closed/h2": f"{cfg['giveback_closed']['rounds']} x {cfg['giveback_closed']['concurrency']}"
        " x 1 MB, h2, loop closed",
        "giveback_steady/h1": f"{cfg['giveback_steady']['concurrency']} x 1 MB + 1/"
        f"{cfg['giveback_steady']['interval']:g} s, HTTP/1.1",
        "giveback_steady/h2": f"{cfg['giveback_steady']['concurrency']} x 1 MB + 1/"
        f"{cfg['giveback_steady']['interval']:g} s, h2",
        "held/h1": f"{cfg['held']['n']} results of 1.24 MB held",
        "newconn/tls1": "new conn per call, HTTPS/1.1",
        "newconn/h2": "new conn per call, HTTPS (h2)",
    }



def print_table(summary: dict, wrk: dict, stacks: list[str], cfg: dict) -> None:
    labels = group_labels(cfg)
    cols = stacks + ["wrk"]
    head = f"{'workload':<32}{'metric':<20}" + "".join(f"{c:>12}" for c in cols)
    head += "".join(f"{'vs ' + b:>12}" for b in BASELINES if b in stacks)
    print(head)
    print("-" * len(head))
    for group in GROUPS:
        if group not in summary:
            continue
        w, t = group.split("/")
        for m, label, hb in METRICS[w]:
            row = f"{labels[group]:<32}{label:<20}"
            for c in cols:
                if c == "wrk":
                    v = wrk[t][m] if w == "throughput" and t in wrk else float("nan")
                else:
                    v = summary[group].get(c, {}).get(m, float("nan"))
                row += f"{fmt(v):>12}"
            sdk = summary[group].get("sdk", {}).get(m, float("nan"))
            for b in BASELINES:
                if b in stacks:
                    r = advantage(sdk, summary[group].get(b, {}).get(m, float("nan")), hb)
                    row += f"{(f'{r:.2f}x' if r == r else '-'):>12}"
            print(row)
    print("(vs X: how many times better the SDK is than X; > 1 means the SDK wins."
          " Stacks: " + ", ".join(f"{s} = {STACK_LABEL[s]}" for s in stacks) + "."
          " aiohttp speaks HTTP/1.1 over TLS in the HTTPS rows; wrk is HTTP/1.1 in both.)")
    for (w, s), why in SKIP.items():
        if s in stacks:
            print(f"({s} is not run in the {w} workload: {why}.)")


def plot(summary: dict, wrk: dict, stacks: list[str], path: Path, mode: str, cfg: dict) -> None:
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    colors = {"sdk": "#1f77b4", "aiohttp": "#ff7f0e", "httpx": "#2ca02c", "msgspec": "#9467bd", "wrk": "#7f7f7f"}
    panels = [
        ("throughput/h1", "rps", "throughput, HTTP/1.1 (req/s, higher is better, log)", True),
        ("throughput/h2", "rps", "throughput, HTTPS h2 (req/s, higher is better, log)", True),
        ("throughput/h1", "cpu_s_per_1k", "CPU s per 1k requests, HTTP/1.1 (lower is better)", False),
        ("large/h1", "ms_median", "1 MB response, ms per call, HTTP/1.1 (lower is better)", False),
        ("lag/h1", "lag_p99_ms",
         f"event-loop lag p99 ms, {cfg['lag']['concurrency']} x 1 MB in flight (lower is better, log)", False),
        ("memory/slow", "peak_delta_mb",
         f"peak RSS delta MB, {cfg['memory']['n']:,} requests in flight (lower is better)", False),
        ("giveback/h1", "retained_mb", "RSS MB kept 1 s after bursts of 1 MB responses, HTTP/1.1 (lower is better)",
         False),
        ("giveback/h2", "retained_mb", "the same over HTTPS h2 (lower is better)", False),
    ]
    fig, axes = plt.subplots(2, 4, figsize=(21, 8.5))
    for ax, (group, metric, title, with_wrk) in zip(axes.flat, panels):
        w, t = group.split("/")
        names, vals = [], []
        for s in stacks:
            v = summary.get(group, {}).get(s, {}).get(metric)
            if v is not None and v == v:
                names.append(s)
                vals.append(v)
        if with_wrk and t in wrk:
            names.append("wrk")
            vals.append(wrk[t][metric])
        bars = ax.bar(names, vals, color=[colors[n] for n in names])
        for b, v in zip(bars, vals):
            ax.annotate(fmt(v), (b.get_x() + b.get_width() / 2, b.get_height()), ha="center", va="bottom",
                        fontsize=8)
        if metric in ("lag_p99_ms", "rps"):
            ax.set_yscale("log")
        ax.set_title(title, fontsize=9)
        ax.tick_params(axis="x", labelsize=8)
    fig.suptitle(f"trelvane_sdk vs Python HTTP stacks on loopback nginx ({mode} run, {os.cpu_count()} CPUs)")
    fig.tight_layout()
    fig.savefig(path, dpi=90)
    plt.close(fig)


if __name__ == "__main__":
    sys.exit(main())
