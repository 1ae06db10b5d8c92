// src/python/convert.cc — conversions between Python objects and record values.
#include "convert.h"

#include <algorithm>
#include <string>
#include <vector>

#include "errors.h"
#include "json/reader.h"
#include "operation.h"
#include "record_type.h"

namespace trv::py {

namespace {

bool is_required(const MemberDesc& m) { return m.presence == Presence::Required; }

/// True for a union that Python names through wrapper classes, one per variant.
bool has_wrappers(const UnionDesc& u) { return !u.variants.empty() && u.variants[0].wrapper != nullptr; }

/// When an argument of type `t` is converted: 0 plain values, 1 objects of a union (or a list of them),
/// 2 words of a vocabulary.
int conversion_phase(const TypeDesc& t) {
  // Only one Optional layer is peeled, and a list is looked into only after that, so
  // Optional<List<Union>> gives 1, List<Word> gives 0 (its elements are not words at the top) and
  // Optional<Word> gives 2.
  const TypeDesc* x = &t;
  if (x->kind == Kind::Optional) x = x->inner;
  if (x->kind == Kind::Word) return 2;
  if (x->kind == Kind::List) x = x->inner;
  return x->kind == Kind::Union ? 1 : 0;
}

/// True for such a union, or an optional value or list of one.
bool takes_wrappers(const TypeDesc& t) {
  // Unlike conversion_phase, any depth of Optional and List is peeled, so
  // Optional<List<Optional<Union>>> still counts when the union has wrappers.
  const TypeDesc* base = &t;
  while (base->kind == Kind::Optional || base->kind == Kind::List) base = base->inner;
  return base->kind == Kind::Union && has_wrappers(*base->uni);
}

// Joins names in English: {a} gives 'a', {a, b} gives 'a' and 'b', {a, b, c} gives 'a', 'b', and
// 'c'; empty input gives an empty string.
std::string quoted_list(const std::vector<std::string_view>& names) {
  std::string s;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) {
      if (names.size() == 2) {
        s += " and ";
      } else {
        s += i + 1 == names.size() ? ", and " : ", ";
      }
    }
    s += '\'';
    s += names[i];
    s += '\'';
  }
  return s;
}

/// Raises TypeError with `msg`, whole (see message_text).
void set_type_error(std::string_view msg) {
  Obj text = message_str(msg);
  if (text) PyErr_SetObject(PyExc_TypeError, text.get());
}

/// Replaces a pending TypeError (exactly that type) by "argument '{name}': {message}", keeping its cause.
void wrap_type_error(std::string_view name) {
  // Only exactly TypeError is wrapped; subclasses and other exceptions pass unchanged.
  if (PyErr_Occurred() != PyExc_TypeError) return;
  // The pending TypeError is taken out and owned here; if a step below fails, it is dropped and
  // the error of that step is left pending instead.
  PyObject *t, *v, *tb;
  PyErr_Fetch(&t, &v, &tb);
  PyErr_NormalizeException(&t, &v, &tb);
  Obj type = Obj::steal(t), val = Obj::steal(v), trace = Obj::steal(tb);
  // A TypeError raised with no value gets an empty message.
  Obj msg = Obj::steal(val ? PyObject_Str(val.get()) : PyUnicode_FromString(""));
  if (!msg) return;
  Obj pname = str(name);
  if (!pname) return;
  // For example name "limit" with message "'str' object cannot be cast as 'int'" gives "argument
  // 'limit': 'str' object cannot be cast as 'int'".
  Obj text = Obj::steal(PyUnicode_FromFormat("argument '%U': %U", pname.get(), msg.get()));
  if (!text) return;
  Obj exc = Obj::steal(PyObject_CallOneArg(PyExc_TypeError, text.get()));
  if (!exc) return;
  if (val) {
    PyObject* cause = PyException_GetCause(val.get());  // new reference or null
    if (cause != nullptr) PyException_SetCause(exc.get(), cause);  // steals
  }
  // Setting the instance itself keeps the new message and the copied cause together.
  PyErr_SetObject(PyExc_TypeError, exc.get());
}

// Accepts str and its subclasses; encoding fails for strings with lone surrogates, and that
// UnicodeEncodeError is what stays set.
bool str_from_py(PyObject* o, std::string& out) {
  if (!PyUnicode_Check(o)) {
    cast_error(o, "str");
    return false;
  }
  Py_ssize_t n = 0;
  const char* s = PyUnicode_AsUTF8AndSize(o, &n);
  if (s == nullptr) return false;
  out.assign(s, static_cast<std::size_t>(n));
  return true;
}

// The type is recognised by its `__module__` and `__name__` alone, so numpy never has to be
// imported; any failure reading them is cleared and counts as no.
bool is_numpy_bool(PyObject* o) {
  PyTypeObject* t = Py_TYPE(o);
  Obj mod = Obj::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(t), "__module__"));
  if (!mod) {
    PyErr_Clear();
    return false;
  }
  if (!PyUnicode_Check(mod.get()) || PyUnicode_CompareWithASCIIString(mod.get(), "numpy") != 0) return false;
  Obj name = Obj::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(t), "__name__"));
  if (!name) {
    PyErr_Clear();
    return false;
  }
  return PyUnicode_Check(name.get()) && (PyUnicode_CompareWithASCIIString(name.get(), "bool_") == 0 ||
                                         PyUnicode_CompareWithASCIIString(name.get(), "bool") == 0);
}

// Only the two singletons and numpy's boolean type are accepted; an int such as 1 or 0 is refused
// with a cast error.
bool bool_from_py(PyObject* o, bool& out) {
  if (o == Py_True || o == Py_False) {
    out = o == Py_True;
    return true;
  }
  if (is_numpy_bool(o)) {
    PyNumberMethods* nm = Py_TYPE(o)->tp_as_number;
    if (nm == nullptr || nm->nb_bool == nullptr) {
      std::string msg = "object of type '" + type_qualname(o) + "' does not define a '__bool__' conversion";
      set_type_error(msg);
      return false;
    }
    // Calls the type's own truth slot; a negative result means it raised, and that error is left
    // set.
    int r = nm->nb_bool(o);
    if (r < 0) return false;
    out = r != 0;
    return true;
  }
  cast_error(o, "bool");
  return false;
}

bool i64_from_py(PyObject* o, std::int64_t& out) {
  // A result of -1 is also a valid value, so only a pending error marks failure; values beyond 64
  // bits raise OverflowError and non-integers a TypeError.
  long long v = PyLong_AsLongLong(o);
  if (v == -1 && PyErr_Occurred()) return false;
  out = v;
  return true;
}

bool i32_from_py(PyObject* o, std::int32_t& out) {
  std::int64_t v = 0;
  if (!i64_from_py(o, v)) return false;
  // For example 2**31 fits the 64-bit step but fails here with OverflowError, which from_py does
  // not wrap since it is not a TypeError.
  if (v < INT32_MIN || v > INT32_MAX) {
    PyErr_SetString(PyExc_OverflowError, "out of range integral type conversion attempted");
    return false;
  }
  out = static_cast<std::int32_t>(v);
  return true;
}

bool convert(const TypeDesc& t, PyObject* o, void* out);

/// A list of wrapped unions from any iterable, in iteration order. The first element that fails, or an error of
/// the iteration itself, stops it with that error.
bool iterable_from_py(const TypeDesc& t, PyObject* o, void* out) {
  // Any iterable is taken, with nothing reserved ahead; a str yields its characters, each of which
  // then fails as a union.
  Obj it = Obj::steal(PyObject_GetIter(o));
  if (!it) return false;
  t.ops.clear(out);
  // PyIter_Next returns null both at the end and on error, so the check after the loop tells them
  // apart; elements pushed before a failure stay in `out`.
  while (Obj item = Obj::steal(PyIter_Next(it.get()))) {
    if (!convert(*t.inner, item.get(), t.ops.push(out))) return false;
  }
  return !PyErr_Occurred();
}

/// The most elements reserved ahead from the length a sequence other than a list or tuple reports.
constexpr std::size_t kMaxReserveHint = 1024;

bool list_from_py(const TypeDesc& t, PyObject* o, void* out) {
  // Lists of wrapped unions skip the str and Sequence checks below and take any iterable.
  if (t.inner->kind == Kind::Union && has_wrappers(*t.inner->uni)) return iterable_from_py(t, o, out);
  // A str is a sequence of characters, so it is refused here explicitly instead of being split
  // into elements.
  if (PyUnicode_Check(o)) {
    set_type_error("'str' object cannot be converted to a list: a string is not accepted as a list");
    return false;
  }
  if (!PySequence_Check(o)) {
    cast_error(o, "Sequence");
    return false;
  }
  t.ops.clear(out);
  // The length is a hint only: a list or a tuple holds what it reports, any other sequence may report
  // anything, so what is reserved from its hint is bounded; the elements are those iteration yields.
  const bool exact = PyList_CheckExact(o) || PyTuple_CheckExact(o);
  // For example a sequence whose `__len__` reports a billion gets 1024 elements reserved, while an
  // exact list of 5000 gets all 5000.
  Py_ssize_t hint = exact ? Py_SIZE(o) : PySequence_Size(o);
  // A negative size means `__len__` raised; the error is dropped and nothing is reserved.
  if (hint < 0) {
    PyErr_Clear();
  } else {
    const auto n = static_cast<std::size_t>(hint);
    t.ops.reserve(out, exact ? n : std::min(n, kMaxReserveHint));
  }
  Obj it = Obj::steal(PyObject_GetIter(o));
  if (!it) return false;
  while (Obj item = Obj::steal(PyIter_Next(it.get()))) {
    if (!convert(*t.inner, item.get(), t.ops.push(out))) return false;
  }
  return !PyErr_Occurred();
}

// Accepts dict and subclasses; both keys and values must be str, and entries keep the dict's
// iteration order.
bool map_from_py(PyObject* o, StrMap& out) {
  if (!PyDict_Check(o)) {
    cast_error(o, "dict");
    return false;
  }
  out.clear();
  out.reserve(static_cast<std::size_t>(PyDict_Size(o)));
  Py_ssize_t pos = 0;
  PyObject *k, *v;
  while (PyDict_Next(o, &pos, &k, &v)) {
    // The pair is added before its strings are converted, so a failure leaves a partly filled last
    // pair in `out`.
    auto& e = out.emplace_back();
    if (!str_from_py(k, e.first) || !str_from_py(v, e.second)) return false;
  }
  return true;
}

// The record's descriptor must be exactly `r`; no conversion between record types is tried.
bool record_from_py(const RecordDesc& r, PyObject* o, void* out) {
  const RecordDesc* have = record_of(o);
  if (have != &r) {
    cast_error(o, r.name);
    return false;
  }
  RecordAccess access = read_access(o);
  if (!access) return false;
  r.copy_assign(out, record_ptr(o));
  return true;
}

/// The `__name__` of the type of `o` as `str` gives it; "<unknown>" when it cannot be read.
std::string type_name(PyObject* o) {
  // Gives the plain `__name__`, whereas cast_error uses type_qualname.
  Obj name = Obj::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(o)), "__name__"));
  Obj text = name ? Obj::steal(PyObject_Str(name.get())) : Obj();
  std::optional<std::string> s = text ? message_text(text.get()) : std::nullopt;
  if (!s) {
    PyErr_Clear();
    return "<unknown>";
  }
  return std::move(*s);
}

/// A union from an instance of one of its wrapper classes, tried in variant order; the wrapped record is copied.
bool wrapped_union_from_py(const UnionDesc& u, PyObject* o, void* out) {
  // A wrapper's first member holds the variant's record; that record, not the wrapper, is copied
  // into variant `i`.
  const RecordDesc* have = record_of(o);
  for (std::size_t i = 0; i < u.variants.size(); ++i) {
    const UnionVariant& var = u.variants[i];
    if (have != nullptr && var.wrapper == have) {
      RecordAccess access = read_access(o);
      if (!access) return false;
      var.record->copy_assign(u.emplace(out, i), have->members[0].get(record_ptr(o)));
      return true;
    }
  }
  // The message names the parameter and every accepted wrapper, e.g. "x must be one of A, B — got
  // int".
  std::string msg(u.py_param);
  msg += " must be one of ";
  for (std::size_t i = 0; i < u.variants.size(); ++i) {
    if (i > 0) msg += ", ";
    msg += u.variants[i].wrapper->name;
  }
  msg += " \xE2\x80\x94 got ";  // an em dash
  msg += type_name(o);
  set_type_error(msg);
  return false;
}

// Without wrappers the object must be an instance of a variant's own record type; the first
// variant whose descriptor matches is used.
bool union_from_py(const UnionDesc& u, PyObject* o, void* out) {
  if (has_wrappers(u)) return wrapped_union_from_py(u, o, out);
  const RecordDesc* have = record_of(o);
  for (std::size_t i = 0; i < u.variants.size(); ++i) {
    if (u.variants[i].record == have) {
      RecordAccess access = read_access(o);
      if (!access) return false;
      void* slot = u.emplace(out, i);
      have->copy_assign(slot, record_ptr(o));
      return true;
    }
  }
  cast_error(o, u.name);
  return false;
}

bool convert(const TypeDesc& t, PyObject* o, void* out) {
  switch (t.kind) {
    case Kind::Str: return str_from_py(o, *static_cast<std::string*>(out));
    case Kind::I32: return i32_from_py(o, *static_cast<std::int32_t*>(out));
    case Kind::I64: return i64_from_py(o, *static_cast<std::int64_t*>(out));
    case Kind::Bool: return bool_from_py(o, *static_cast<bool*>(out));
    case Kind::List: return list_from_py(t, o, out);
    // Py_None empties the optional; otherwise the value slot is made first and converted into, so
    // a failed conversion leaves whatever was written there.
    case Kind::Optional:
      if (o == Py_None) {
        t.ops.reset(out);
        return true;
      }
      return convert(*t.inner, o, t.ops.emplace(out));
    case Kind::Record: return record_from_py(*t.record, o, out);
    case Kind::StrMap: return map_from_py(o, *static_cast<StrMap*>(out));
    // The text is checked as a str first, then looked up in the type's vocabulary; an unknown word
    // raises whatever error map_parse_err maps the read failure to.
    case Kind::Word: {
      std::string s;
      if (!str_from_py(o, s)) return false;
      auto w = json::read_word(*t.words, s);
      if (!w) {
        map_parse_err(w.error()).raise();
        return false;
      }
      t.word_set(out, *w);
      return true;
    }
    case Kind::JsonText: return str_from_py(o, static_cast<JsonText*>(out)->text);
    case Kind::Union: return union_from_py(*t.uni, o, out);
  }
  return false;
}

}  // namespace

// `values` borrows the tuple's items and the dict's values, and `kwnames` lists the keys in the
// same dict order, so values[nargs + k] belongs to kwnames[k]; with no keywords `kwnames` stays
// empty.
bool FlatArgs::fill(PyObject* args, PyObject* kwargs) {
  nargs = PyTuple_GET_SIZE(args);
  values.assign(&PyTuple_GET_ITEM(args, 0), &PyTuple_GET_ITEM(args, 0) + nargs);
  if (kwargs == nullptr || PyDict_GET_SIZE(kwargs) == 0) return true;
  kwnames = Obj::steal(PyTuple_New(PyDict_GET_SIZE(kwargs)));
  if (!kwnames) return false;
  Py_ssize_t pos = 0, i = 0;
  PyObject *k, *v;
  while (PyDict_Next(kwargs, &pos, &k, &v)) {
    PyTuple_SET_ITEM(kwnames.get(), i++, Py_NewRef(k));
    values.push_back(v);
  }
  return true;
}

// For example passing 3 where a str is expected gives "'int' object cannot be cast as 'str'".
void cast_error(PyObject* o, std::string_view target) {
  std::string msg(1, '\'');
  msg += type_qualname(o);
  msg += "' object cannot be cast as '";
  msg += target;
  msg += '\'';
  set_type_error(msg);
}

// Conversion errors come back unwrapped from convert; only here is the argument's name added.
bool from_py(const TypeDesc& t, PyObject* o, void* out, std::string_view name) {
  if (convert(t, o, out)) return true;
  // Wrapped unions, and lists of them, raise their own messages without the argument's name.
  if (!takes_wrappers(t)) wrap_type_error(name);
  return false;
}

Obj to_py(const TypeDesc& t, const void* v, SharedRecord* shared) {
  switch (t.kind) {
    case Kind::Str: {
      const auto& s = *static_cast<const std::string*>(v);
      // Bytes that are not valid UTF-8 become replacement characters instead of raising.
      return Obj::steal(PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "replace"));
    }
    case Kind::I32: return Obj::steal(PyLong_FromLong(*static_cast<const std::int32_t*>(v)));
    case Kind::I64: return Obj::steal(PyLong_FromLongLong(*static_cast<const std::int64_t*>(v)));
    case Kind::Bool: return Obj::borrow(*static_cast<const bool*>(v) ? Py_True : Py_False);
    case Kind::List: {
      std::size_t n = t.ops.size(v);
      // PyList_SET_ITEM steals each item; on a failed item the partly filled list is released with
      // the returned error.
      Obj list = Obj::steal(PyList_New(static_cast<Py_ssize_t>(n)));
      if (!list) return {};
      for (std::size_t i = 0; i < n; ++i) {
        Obj item = to_py(*t.inner, t.ops.at(v, i), shared);
        if (!item) return {};
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item.release());
      }
      return list;
    }
    case Kind::Optional:
      if (!t.ops.has(v)) return Obj::borrow(Py_None);
      return to_py(*t.inner, t.ops.value(v), shared);
    case Kind::Record: return wrap_shared(*t.record, v, shared);
    case Kind::StrMap: {
      Obj d = Obj::steal(PyDict_New());
      if (!d) return {};
      for (const auto& [k, val] : *static_cast<const StrMap*>(v)) {
        Obj pk = str(k), pv = str(val);
        if (!pk || !pv || PyDict_SetItem(d.get(), pk.get(), pv.get()) < 0) return {};
      }
      return d;
    }
    // A word is stored as its index into the vocabulary's word list.
    case Kind::Word: return str(t.words->words[t.word_get(v)]);
    case Kind::JsonText: return str(static_cast<const JsonText*>(v)->text);
    case Kind::Union: {
      // Unwrapped variants become shared views or copies like any record; wrapped ones get a fresh
      // wrapper holding a copy, never a view.
      const UnionVariant& var = t.uni->variants[t.uni->index(v)];
      if (var.wrapper == nullptr) return wrap_shared(*var.record, t.uni->get(v), shared);
      void* w = var.wrapper->make();
      var.record->copy_assign(var.wrapper->members[0].get(w), t.uni->get(v));
      return wrap_record(*var.wrapper, w);
    }
  }
  return {};
}

// Messages follow the interpreter's wording: with one required and one optional parameter, three
// positional arguments give "Cls.m() takes from 1 to 2 positional arguments but 3 were given".
bool bind_args(std::string_view cls, std::string_view meth, std::span<const MemberDesc> params,
               PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, PyObject** slots) {
  auto fn_name = [&] {
    std::string s(cls);
    s += '.';
    s += meth;
    s += "()";
    return s;
  };
  const auto n = static_cast<Py_ssize_t>(params.size());
  // A null slot means not given, which the missing-argument check below relies on.
  for (Py_ssize_t i = 0; i < n; ++i) slots[i] = nullptr;
  if (nargs > n) {
    Py_ssize_t required = 0;
    for (const auto& p : params) required += is_required(p) ? 1 : 0;
    std::string msg = fn_name();
    if (required == n) {
      msg += " takes " + std::to_string(n) + " positional arguments but ";
    } else {
      msg += " takes from " + std::to_string(required) + " to " + std::to_string(n) + " positional arguments but ";
    }
    msg += std::to_string(nargs) + (nargs == 1 ? " was given" : " were given");
    set_type_error(msg);
    return false;
  }
  for (Py_ssize_t i = 0; i < nargs; ++i) slots[i] = args[i];
  if (kwnames != nullptr) {
    Py_ssize_t nk = PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t k = 0; k < nk; ++k) {
      PyObject* key = PyTuple_GET_ITEM(kwnames, k);
      Py_ssize_t len = 0;
      // Lone surrogates cannot be encoded; such a name can match no parameter, so it is only
      // rendered for the error message, while any other failure is returned as is.
      const char* s = PyUnicode_AsUTF8AndSize(key, &len);
      std::string_view name(s != nullptr ? s : "", static_cast<std::size_t>(s != nullptr ? len : 0));
      std::optional<std::string> unencodable;  // a name with lone surrogates: it names no parameter
      if (s == nullptr) {
        if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) return false;
        PyErr_Clear();
        unencodable = message_text(key);
        if (!unencodable) return false;
        name = *unencodable;
      }
      Py_ssize_t idx = -1;
      // Names are matched by a linear scan over the parameters in signature order.
      for (Py_ssize_t i = 0; i < n; ++i) {
        if (params[static_cast<std::size_t>(i)].name == name) {
          idx = i;
          break;
        }
      }
      if (idx < 0) {
        set_type_error(fn_name() + " got an unexpected keyword argument '" + std::string(name) + "'");
        return false;
      }
      // Catches a keyword that repeats a positional argument; a name repeated among keywords is
      // caught the same way.
      if (slots[idx] != nullptr) {
        set_type_error(fn_name() + " got multiple values for argument '" + std::string(name) + "'");
        return false;
      }
      // In the vectorcall layout keyword values follow the positional ones in `args`.
      slots[idx] = args[nargs + k];
    }
  }
  // Missing names are gathered in signature order, e.g. "Cls.m() missing 2 required positional
  // arguments: 'a' and 'b'", even when they could be passed by keyword.
  std::vector<std::string_view> missing;
  for (Py_ssize_t i = 0; i < n; ++i) {
    if (slots[i] == nullptr && is_required(params[static_cast<std::size_t>(i)])) {
      missing.push_back(params[static_cast<std::size_t>(i)].name);
    }
  }
  if (!missing.empty()) {
    std::string msg = fn_name();
    msg += " missing " + std::to_string(missing.size()) + " required positional argument";
    msg += missing.size() == 1 ? ": " : "s: ";
    msg += quoted_list(missing);
    set_type_error(msg);
    return false;
  }
  return true;
}

void* args_to_record(std::string_view cls, std::string_view meth, const RecordDesc& params, PyObject* const* args,
                     Py_ssize_t nargs, PyObject* kwnames) {
  // With no constructor order the members are the parameters in declaration order; otherwise
  // ctor_params gives them in constructor order.
  if (params.ctor_order.empty()) return args_to_record(cls, meth, params, params.members, args, nargs, kwnames);
  return args_to_record(cls, meth, params, ctor_params(params), args, nargs, kwnames);
}

void* args_to_record(std::string_view cls, std::string_view meth, const RecordDesc& rec,
                     std::span<const MemberDesc> order, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  // Up to 16 parameters bind into a stack array; more use a heap vector of the same size.
  constexpr std::size_t kInline = 16;
  PyObject* inline_slots[kInline];
  std::vector<PyObject*> heap;
  PyObject** slots = inline_slots;
  if (order.size() > kInline) {
    heap.resize(order.size());
    slots = heap.data();
  }
  if (!bind_args(cls, meth, order, args, nargs, kwnames, slots)) return nullptr;
  // From here every failure frees the record before returning null; on success the caller owns it.
  void* out = rec.make();
  // Plain values first, in signature order (a word taken as text only); then the objects of a union; then
  // the words.
  for (int phase = 0; phase < 3; ++phase) {
    for (std::size_t i = 0; i < order.size(); ++i) {
      if (slots[i] == nullptr) continue;
      const MemberDesc& m = order[i];
      const int own = conversion_phase(*m.type);
      // A word argument is checked to be a str already in phase 0, so that type error comes in
      // signature order; its vocabulary lookup waits for phase 2. For (w: word, u: union, n: int),
      // phase 0 checks w and converts n, phase 1 converts u, phase 2 reads w.
      if (phase == 0 && own == 2 && !(slots[i] == Py_None && m.type->kind == Kind::Optional)) {
        std::string text;
        if (!from_py(type_desc<std::string>, slots[i], &text, m.name)) {
          rec.free(out);
          return nullptr;
        }
      }
      // Each given argument is converted once, in the phase its type belongs to.
      if (own != phase) continue;
      if (!from_py(*m.type, slots[i], m.get(out), m.name)) {
        rec.free(out);
        return nullptr;
      }
      // The member is read as a std::string, so the path-segment flag must only be set on str
      // members.
      if (m.path_segment && !is_path_segment(*static_cast<const std::string*>(m.get(out)))) {
        set_path_segment_error(m.name);
        rec.free(out);
        return nullptr;
      }
    }
  }
  return out;
}

}  // namespace trv::py
