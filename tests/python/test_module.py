"""Module entry: registration order, __all__, exceptions, sub-interpreters."""

import importlib
import importlib.util
import json
import subprocess
import sys
import textwrap

import pytest

from trelvane_sdk import _core

EXCEPTIONS = ["TrelvaneError", "ConfigError", "HttpError", "TimeoutError", "ConnectionError", "ApiError",
              "DecodeError"]


def test_all_starts_with_exceptions_then_classes_in_order():
    names = _core.__all__
    assert names[:7] == EXCEPTIONS
    assert names[7:9] == ["TrelvaneSdk", "AdminApiClient"]
    assert len(names) == len(set(names))
    config = ["HttpConfig", "AdminConfig", "StreamsConfig", "WebhooksConfig", "KvStoreConfig", "SdkFullConfig"]
    i = names.index("HttpConfig")
    assert names[i:i + 6] == config
    clients = [names.index(n) for n in ("StreamsApiClient", "WebhooksApiClient", "KvStoreApiClient")]
    assert clients == sorted(clients) and clients[0] == i + 6


def test_every_name_is_a_class_and_nothing_else_is_public():
    for name in _core.__all__:
        assert isinstance(getattr(_core, name), type), name
    public = {n for n in dir(_core) if not n.startswith("_")}
    assert public == set(_core.__all__)
    assert _core.__doc__ == ""


def test_second_import_returns_the_same_module():
    again = importlib.import_module("trelvane_sdk._core")
    assert again is _core
    assert again.HttpConfig is _core.HttpConfig


@pytest.mark.parametrize("name,base", [
    ("TrelvaneError", Exception), ("ConfigError", "TrelvaneError"), ("HttpError", "TrelvaneError"),
    ("TimeoutError", "HttpError"), ("ConnectionError", "HttpError"), ("ApiError", "TrelvaneError"),
    ("DecodeError", "TrelvaneError"),
])
def test_exception_classes(name, base):
    cls = getattr(_core, name)
    expected_base = base if isinstance(base, type) else getattr(_core, base)
    assert cls.__bases__ == (expected_base,)
    assert cls.__module__ == "_core" and cls.__name__ == name
    assert cls.__doc__ is None
    assert not issubclass(cls, OSError)


def test_module_exceptions_are_not_the_builtins():
    assert _core.TimeoutError is not TimeoutError
    assert not issubclass(_core.TimeoutError, TimeoutError)
    assert not issubclass(_core.ConnectionError, ConnectionError)


def test_classes_are_builtins_named_and_not_subclassable():
    for name in _core.__all__[7:]:
        cls = getattr(_core, name)
        assert cls.__module__ == "builtins" and cls.__qualname__ == name
        with pytest.raises(TypeError):
            type("Sub", (cls,), {})


@pytest.mark.parametrize("name", ["AdminApiClient", "StreamsApiClient", "WebhooksApiClient", "KvStoreApiClient"])
def test_client_classes_cannot_be_called(name):
    cls = getattr(_core, name)
    with pytest.raises(TypeError):
        cls()
    assert cls.__doc__ is None


@pytest.mark.skipif(importlib.util.find_spec("_testcapi") is None, reason="needs the interpreter's _testcapi")
def test_import_in_a_subinterpreter_fails():
    code = textwrap.dedent("""
        import _testcapi
        from trelvane_sdk import _core
        r = _testcapi.run_in_subinterp(
            "try:\\n"
            "    import trelvane_sdk._core\\n"
            "except ImportError as e:\\n"
            "    open('/dev/stdout', 'w').write('IMPORT-ERROR:' + str(e))\\n")
    """)
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
    assert "IMPORT-ERROR:" in out.stdout, out.stderr
    assert "sub-interpreters" in out.stdout


# A helper process that imports the extension afresh in one forked child per point: Python allocation N of the
# extension's creation fails (counted from the entry point's call), then the import is tried again. Prints one
# JSON line per point. Every point up to DENSE, then every STRIDE-th until three in a row import unhindered
# (past the import's last allocation).
NOMEM_SWEEP = """
import glob, importlib.machinery, importlib.util, json, os, _testcapi
DENSE, STRIDE = 220, 53
pkg = importlib.util.find_spec("trelvane_sdk").submodule_search_locations[0]
path = next(p for s in importlib.machinery.EXTENSION_SUFFIXES for p in glob.glob(os.path.join(pkg, "_core" + s)))
loader = importlib.machinery.ExtensionFileLoader("trelvane_sdk._core", path)
spec = importlib.util.spec_from_file_location("trelvane_sdk._core", path, loader=loader)

def child(n, w):
    _testcapi.set_nomemory(n, n + 1)
    try:
        loader.create_module(spec)
        first = None
    except BaseException as e:
        first = e
    _testcapi.remove_mem_hooks()
    out = {"n": n}
    if first is not None:
        out["raised"] = [type(first).__module__ + "." + type(first).__name__, str(first)]
        out["cause"] = type(first.__cause__).__name__ if first.__cause__ is not None else None
    try:
        out["retry"] = len(loader.create_module(spec).__all__)
    except BaseException as e:
        out["retry"] = repr(e)
    os.write(w, json.dumps(out).encode())

def point(n):
    r, w = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(r)
        try:
            child(n, w)
        finally:
            os._exit(0)
    os.close(w)
    data = b""
    while chunk := os.read(r, 65536):
        data += chunk
    os.close(r)
    _, status = os.waitpid(pid, 0)
    return json.loads(data) if data else {"n": n, "died": status}

n, unhindered = 0, 0
while unhindered < 3:
    n = n + 1 if n < DENSE else n + STRIDE
    out = point(n)
    print(json.dumps(out), flush=True)
    unhindered = unhindered + 1 if n > DENSE and "raised" not in out and "died" not in out else 0
"""


@pytest.mark.skipif(importlib.util.find_spec("_testcapi") is None, reason="needs the interpreter's _testcapi")
def test_import_with_a_failing_allocation_raises_and_the_next_import_works():
    """Whatever allocation fails, the import raises (never aborts the process) and the next import works: an
    exception class or an __all__ entry that cannot be made is a crash, raised as the crash exception; a class
    that cannot be made is RuntimeError naming it; both carry the failure as their cause."""
    proc = subprocess.run([sys.executable, "-c", NOMEM_SWEEP], capture_output=True, text=True, timeout=240)
    assert proc.returncode == 0, proc.stderr
    points = [json.loads(line) for line in proc.stdout.splitlines()]
    assert [p for p in points if "died" in p] == []
    assert [p for p in points if p["retry"] != 199] == []
    classes = set(_core.__all__[7:])
    kinds = set()
    for p in points:
        if "raised" not in p:
            continue
        (exc, message), cause = p["raised"], p["cause"]
        if exc == "builtins.RuntimeError":
            prefix = "An error occurred while initializing class "
            assert message.startswith(prefix) and message[len(prefix):] in classes, p
            assert cause == "MemoryError", p
            kinds.add("class")
        elif exc == "trelvane_sdk.TaskCrashError":
            assert message in ("native code crashed: Failed to initialize new exception type.",
                               "native code crashed: failed to append to __all__"), p
            assert cause == "MemoryError", p
            kinds.add(message)
        else:
            assert exc == "builtins.MemoryError", p
            kinds.add("memory")
    # The points sampled reach every kind of failure.
    assert kinds == {"class", "memory", "native code crashed: Failed to initialize new exception type.",
                     "native code crashed: failed to append to __all__"}
