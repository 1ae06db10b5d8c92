// src/python/error_printer.cc — errors met while completing, printed to standard error in order off the loops.
#include "error_printer.h"

#include <pthread.h>

#include <cstddef>
#include <deque>
#include <mutex>
#include <new>
#include <utility>

#include "completion.h"
#include "runtime/runtime.h"

namespace trv::py {

Obj take_exception() noexcept {
  PyObject *t, *v, *tb;
  PyErr_Fetch(&t, &v, &tb);
  PyErr_NormalizeException(&t, &v, &tb);
  if (tb != nullptr && v != nullptr) PyException_SetTraceback(v, tb);
  Py_XDECREF(t);
  Py_XDECREF(tb);
  return Obj::steal(v);
}

namespace {

PyObject* g_format_exception = nullptr;  // traceback.format_exception
PyObject* g_str_write = nullptr;
PyObject* g_str_flush = nullptr;
PyObject* g_str_empty = nullptr;

/// Characters of error text that may wait to be printed; errors met beyond it are counted instead.
constexpr std::size_t kMaxUnprintedChars = std::size_t{1} << 20;

/// New reference to the text of the exception `e` with its traceback, as the interpreter prints it; null with an
/// error set. Under the lock.
Obj format_exception(PyObject* e) {
  Obj lines = Obj::steal(PyObject_CallOneArg(g_format_exception, e));
  return lines ? Obj::steal(PyUnicode_Join(g_str_empty, lines.get())) : Obj{};
}

/// Writes `text` to sys.stderr (when there is one) and flushes it; a failure to do so is dropped. Under the lock.
void write_stderr(PyObject* text) {
  Obj f = Obj::borrow(PySys_GetObject("stderr"));
  if (!f || f.get() == Py_None) return;
  Obj r = Obj::steal(PyObject_CallMethodOneArg(f.get(), g_str_write, text));
  if (r) r = Obj::steal(PyObject_CallMethodNoArgs(f.get(), g_str_flush));
  if (!r) PyErr_Clear();
}

/// Errors met while completing (a post that failed, say), printed to standard error in the order they were met by
/// one blocking-pool thread at a time: a standard error that blocks holds up that printing only, never a completion.
/// What waits is each error's text, at most kMaxUnprintedChars of it.
class ErrorPrinter {
 public:
  void report() {
    Obj e = take_exception();
    if (!e) return;
    if (full() || g_format_exception == nullptr) return queue({});
    Obj text = format_exception(e.get());
    e = Obj();  // the error goes here, with whatever its traceback's frames held
    if (!text) PyErr_Clear();
    queue(std::move(text));
  }

 private:
  /// An error's text (owned) and its length, or (text null) the number of errors not printed at that place.
  struct Entry {
    PyObject* text;
    std::size_t n;
  };

  bool full() noexcept {
    std::lock_guard<std::mutex> g(m_);
    return chars_ >= kMaxUnprintedChars;
  }

  /// Under the lock: queues `text`, or counts an error not printed when it is null or there is no room for it, and
  /// has a thread print unless one is at it.
  void queue(Obj text) noexcept {
    {
      std::lock_guard<std::mutex> g(m_);
      const std::size_t n = text ? static_cast<std::size_t>(PyUnicode_GET_LENGTH(text.get())) : 0;
      if (text && chars_ < kMaxUnprintedChars && add(Entry{text.get(), n})) {
        text.release();
        chars_ += n;
      } else if (!q_.empty() && q_.back().text == nullptr) {
        ++q_.back().n;
      } else {
        add(Entry{nullptr, 1});
      }
      if (active_) return;
      active_ = true;
    }
    try {
      rt::post_blocking([this] { print_all(); });
    } catch (...) {
      print_all();  // no thread can be started: printed here rather than lost
    }
  }

  bool add(Entry e) noexcept {
    try {
      q_.push_back(e);
      return true;
    } catch (...) {
      return false;
    }
  }

  void print_all() noexcept {
    serve_under_lock([this] { return take(); }, [](Entry* e) { print(*e); });
  }

  /// The oldest entry, kept in current_ for the one thread printing; null (and no longer active) when there is none.
  Entry* take() noexcept {
    std::lock_guard<std::mutex> g(m_);
    if (q_.empty()) {
      active_ = false;
      return nullptr;
    }
    current_ = q_.front();
    q_.pop_front();
    if (current_.text != nullptr) chars_ -= current_.n;
    return &current_;
  }

  static void print(const Entry& e) {
    Obj text = e.text != nullptr
                   ? Obj::steal(e.text)
                   : Obj::steal(PyUnicode_FromFormat("trelvane_sdk: %zu more errors not printed\n", e.n));
    if (text) return write_stderr(text.get());
    PyErr_Clear();
  }

  std::mutex m_;
  std::deque<Entry> q_;         // guarded by m_
  std::size_t chars_ = 0;       // guarded by m_: the length of the texts in q_
  bool active_ = false;         // guarded by m_: a thread is printing or has been asked to
  Entry current_{nullptr, 0};   // the entry being printed
};

ErrorPrinter* g_printer = nullptr;  // made by init_error_printer: nothing that can fail runs as the library loads

/// A forked child starts with a printer of its own: the parent's may be marked as being served by a thread that is
/// gone. One that cannot be made leaves the parent's.
[[maybe_unused]] const int g_printer_fork_hook = pthread_atfork(nullptr, nullptr, [] {
  try {
    if (g_printer != nullptr) g_printer = new ErrorPrinter();
  } catch (...) {
  }
});

}  // namespace

void report_error() { g_printer->report(); }

int init_error_printer() {
  const auto name = [](PyObject*& s, const char* text) {
    if (s == nullptr) s = PyUnicode_InternFromString(text);
    return s != nullptr;
  };
  try {
    if (g_printer == nullptr) g_printer = new ErrorPrinter();
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
    return -1;
  }
  return name(g_str_write, "write") && name(g_str_flush, "flush") && name(g_str_empty, "") ? 0 : -1;
}

int prepare_error_printer() {
  if (g_format_exception != nullptr) return 0;
  Obj traceback = Obj::steal(PyImport_ImportModule("traceback"));
  if (!traceback) return -1;
  g_format_exception = PyObject_GetAttrString(traceback.get(), "format_exception");
  return g_format_exception != nullptr ? 0 : -1;
}

}  // namespace trv::py
