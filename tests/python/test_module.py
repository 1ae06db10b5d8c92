"""Module entry: registration order, __all__, exceptions, sub-interpreters."""

import importlib
import importlib.util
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
