// tests/probe/destination_probe.cc — a test-only extension module, `_destination_probe`, built from the same
// Python layer as the SDK module. It exposes the conversions that the SDK reaches only inside the stream
// operations: a destination wrapper to the union, an iterable of wrappers to a list, and the union back to a
// wrapper. Values cross as the JSON of a small carrier record, so a test sees exactly what was converted.
#include <optional>
#include <string>
#include <vector>

#include "convert.h"
#include "json/reader.h"
#include "json/writer.h"
#include "py.h"
#include "record_type.h"
#include "streams/destination.h"

namespace trv::py::probe {
namespace {

using streams::DestinationAttributes;

struct Carrier {
  std::optional<DestinationAttributes> destination_attributes;
  std::optional<std::vector<DestinationAttributes>> extra_destinations;
};
constexpr std::array kCarrierMembers{
    member<&Carrier::destination_attributes>("destination_attributes", "destination_attributes"),
    member<&Carrier::extra_destinations>("extra_destinations", "extra_destinations"),
};
constexpr RecordDesc kCarrier = record_desc<Carrier>("Carrier", ClassKind::Hidden, kCarrierMembers);
constexpr const RecordDesc* trv_describe(const Carrier*) { return &kCarrier; }

PyObject* carrier_json(const Carrier& c) {
  std::string out;
  json::write_record(kCarrier, &c, out);
  return str(out).release();
}

/// extract(obj) -> the carrier's JSON holding `obj` as its destination.
PyObject* extract(PyObject*, PyObject* obj) {
  Carrier c;
  if (!from_py(type_desc<DestinationAttributes>, obj, &c.destination_attributes.emplace(), "destination_attributes")) {
    return nullptr;
  }
  return carrier_json(c);
}

/// extract_extra(obj=<absent>) -> the carrier's JSON holding `obj` as its extra destinations.
PyObject* extract_extra(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
  Carrier c;
  if (nargs > 0 && !from_py(type_desc<std::optional<std::vector<DestinationAttributes>>>, args[0],
                            &c.extra_destinations, "extra_destinations")) {
    return nullptr;
  }
  return carrier_json(c);
}

/// to_py(text) -> (destination or None, list of destinations or None) of the carrier read from `text`.
PyObject* to_python(PyObject*, PyObject* text) {
  Py_ssize_t n = 0;
  const char* s = PyUnicode_AsUTF8AndSize(text, &n);
  if (s == nullptr) return nullptr;
  Carrier c;
  auto r = json::read_record(kCarrier, std::string_view(s, static_cast<std::size_t>(n)), &c);
  if (!r) {
    PyErr_SetString(PyExc_ValueError, r.error().message.c_str());
    return nullptr;
  }
  Obj one = to_py(type_desc<std::optional<DestinationAttributes>>, &c.destination_attributes);
  if (!one) return nullptr;
  Obj many = to_py(type_desc<std::optional<std::vector<DestinationAttributes>>>, &c.extra_destinations);
  if (!many) return nullptr;
  return PyTuple_Pack(2, one.get(), many.get());
}

PyMethodDef g_methods[] = {
    {"extract", extract, METH_O, nullptr},
    {"extract_extra", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(extract_extra)), METH_FASTCALL,
     nullptr},
    {"to_py", to_python, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef g_def = {PyModuleDef_HEAD_INIT, "_destination_probe", nullptr, 0, g_methods,
                     nullptr, nullptr, nullptr, nullptr};

}  // namespace
}  // namespace trv::py::probe

PyMODINIT_FUNC PyInit__destination_probe() {
  using namespace trv::py;
  Obj m = Obj::steal(PyModule_Create(&probe::g_def));
  if (!m) return nullptr;
  for (const auto& v : trv::streams::kDestinationVariants) {
    for (const trv::RecordDesc* d : {v.record, v.wrapper}) {
      PyObject* cls = reinterpret_cast<PyObject*>(record_type(*d));
      if (cls == nullptr || PyModule_AddObjectRef(m.get(), std::string(d->name).c_str(), cls) < 0) return nullptr;
    }
  }
  return m.release();
}
