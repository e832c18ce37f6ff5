// The fields of TrackOptions and TrackSource, bound from their tables
// (tesrak/sim/OptionFields.h): each field an attribute with a docstring of
// its unit and default, and from the same rows the keyword constructor,
// __repr__, the pickled state and the tuple _fields.
#include "bindings.h"

#include <pybind11/stl.h>

#include <cctype>
#include <cmath>
#include <string>
#include <type_traits>
#include <vector>

#include "tesrak/sim/OptionFields.h"

namespace tesrak_python {

namespace {

template <class F>
using ValueOf = typename std::decay_t<F>::value_type;

py::array list_array(const std::vector<double>& v)
{
   return py::array_t<double>(static_cast<py::ssize_t>(v.size()), v.data());
}

std::vector<double> array_list(const py::handle& h, const char* name)
{
   const auto a = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(h);
   if (!a || a.ndim() != 1) throw py::value_error(std::string(name) + ": expected a one-dimensional sequence of numbers");
   return std::vector<double>(a.data(), a.data() + a.size());
}

// A field's value as pickled: enumerations as ints, vectors as 3-tuples,
// lists as numpy arrays, the rest as themselves.
template <class T>
py::object state_of(const T& v)
{
   if constexpr (std::is_enum_v<T>)
      return py::int_(static_cast<int>(v));
   else if constexpr (std::is_same_v<T, TVector3>)
      return py::make_tuple(v.X(), v.Y(), v.Z());
   else if constexpr (std::is_same_v<T, std::vector<double>>)
      return list_array(v);
   else
      return py::cast(v);
}

template <class T>
T value_of_state(const py::handle& h, const char* name)
{
   if constexpr (std::is_enum_v<T>)
      return static_cast<T>(h.cast<int>());
   else if constexpr (std::is_same_v<T, TVector3>)
      return to_vector3(h, name);
   else if constexpr (std::is_same_v<T, std::vector<double>>)
      return array_list(h, name);
   else
      return h.cast<T>();
}

template <class Owner, class Fields>
py::dict state(const Owner& object, const Fields& fields)
{
   py::dict d;
   Tesrak::for_each_field(fields, [&](const auto& f) { d[f.name] = state_of(object.*f.member); });
   return d;
}

// A field missing from the state (pickled before the field existed) keeps
// its default.
template <class Owner, class Fields>
Owner from_state(const py::dict& d, const Fields& fields)
{
   Owner object;
   Tesrak::for_each_field(fields, [&](const auto& f) {
      if (d.contains(f.name)) object.*f.member = value_of_state<ValueOf<decltype(f)>>(d[f.name], f.name);
   });
   return object;
}

std::string list_repr(const std::vector<double>& v)
{
   if (v.size() <= 6) return py::repr(py::cast(v));
   std::string s = "[";
   for (std::size_t i = 0; i < 3; ++i) s += py::repr(py::float_(v[i])).cast<std::string>() + ", ";
   s += "...";
   for (std::size_t i = v.size() - 3; i < v.size(); ++i) s += ", " + py::repr(py::float_(v[i])).cast<std::string>();
   return s + "]";
}

// A value as __repr__ and the docstrings show it: as Python writes it after
// `import tesrak`, an enumerator by its qualified name, infinities as
// float('inf'), a long list shortened.
template <class T>
std::string value_repr(const T& v)
{
   if constexpr (std::is_enum_v<T>)
      return "tesrak." + py::type::of<T>().attr("__qualname__").template cast<std::string>() + "." +
             py::cast(v).attr("name").template cast<std::string>();
   else if constexpr (std::is_same_v<T, std::vector<double>>)
      return list_repr(v);
   else if constexpr (std::is_floating_point_v<T>)
      return std::isfinite(v) ? py::repr(py::cast(v)).template cast<std::string>()
                              : "float('" + py::repr(py::cast(v)).template cast<std::string>() + "')";
   else
      return py::repr(py::cast(v));
}

// "kV/cm" -> "kV_per_cm": the name of a command-line unit in tesrak.units.
std::string units_name(const char* edge_unit)
{
   std::string name;
   for (const char* c = edge_unit; *c; ++c) name += *c == '/' ? std::string("_per_") : std::string(1, *c);
   return name;
}

// A field's value as a user types it: in the unit of the command line where
// that differs from the internal one, "0.5 * tesrak.units.kV_per_cm", when
// that product gives the value back bit for bit (else the internal value),
// so that the repr stays a constructor call of the same object.
template <class Owner, class T>
std::string field_value_repr(const Tesrak::OptionField<Owner, T>& f, const T& v)
{
   if constexpr (std::is_floating_point_v<T>) {
      if (f.edge_unit) {
         const T given = v / f.per_edge_unit;
         if (given * f.per_edge_unit == v)
            return value_repr(given) + " * tesrak.units." + units_name(f.edge_unit);
      }
   }
   return value_repr(v);
}

template <class T>
std::string python_type()
{
   if constexpr (std::is_enum_v<T>)
      return "a " + py::type::of<T>().attr("__qualname__").template cast<std::string>();
   else if constexpr (std::is_same_v<T, TVector3>)
      return "a TVector3, set from a TVector3 or three numbers";
   else if constexpr (std::is_same_v<T, std::vector<double>>)
      return "a list of floats";
   else
      return "";
}

// "Step length, mm. Default: 1.0."
template <class Owner, class T>
std::string field_doc(const Tesrak::OptionField<Owner, T>& f)
{
   std::string doc = f.doc;
   doc[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(doc[0])));
   if (*f.unit) doc += std::string(", ") + f.unit;
   const std::string type = python_type<T>();
   if (!type.empty()) doc += "; " + type;
   return doc + ". Default: " + field_value_repr(f, Owner{}.*f.member) + ".";
}

template <class Owner, class Fields>
void bind_fields(py::class_<Owner>& cls, const Fields& fields, const char* class_name)
{
   py::list names;
   Tesrak::for_each_field(fields, [&](const auto& f) {
      using T = ValueOf<decltype(f)>;
      const std::string doc = field_doc(f);
      if constexpr (std::is_same_v<T, TVector3>) {
         const auto member = f.member;
         const char* name = f.name;
         cls.def_property(
            name, [member](const Owner& o) { return o.*member; },
            [member, name](Owner& o, const py::object& v) { o.*member = to_vector3(v, name); }, doc.c_str());
      } else {
         cls.def_readwrite(f.name, f.member, doc.c_str());
      }
      names.append(f.name);
   });
   cls.attr("_fields") = py::tuple(names);

   const Fields* table = &fields;
   cls.def(py::init<>())
      .def(py::init([class_name](const py::kwargs& kw) {
         py::object self = py::cast(Owner{});
         const py::tuple known = self.attr("_fields");
         for (const auto& item : kw) {
            if (!known.contains(item.first))
               throw py::type_error(std::string(class_name) + ": unknown field '" +
                                    item.first.cast<std::string>() + "'");
            py::setattr(self, item.first, item.second);
         }
         return self.cast<Owner>();
      }))
      .def("__repr__",
           [table, class_name](const Owner& o) {
              std::string s = std::string("tesrak.") + class_name + "(";
              const char* separator = "";
              Tesrak::for_each_field(*table, [&](const auto& f) {
                 s += separator + std::string(f.name) + "=" + field_value_repr(f, o.*f.member);
                 separator = ", ";
              });
              return s + ")";
           })
      .def(py::pickle([table](const Owner& o) { return state(o, *table); },
                      [table](const py::dict& d) { return from_state<Owner>(d, *table); }));
}

} // namespace

py::dict options_state(const Tesrak::TrackOptions& o) { return state(o, Tesrak::kTrackOptionFields); }

Tesrak::TrackOptions options_from_state(const py::dict& d)
{
   return from_state<Tesrak::TrackOptions>(d, Tesrak::kTrackOptionFields);
}

void bind_option_fields(py::class_<Tesrak::TrackOptions>& cls)
{
   bind_fields(cls, Tesrak::kTrackOptionFields, "TrackOptions");
}

void bind_source_fields(py::class_<Tesrak::TrackSource>& cls)
{
   bind_fields(cls, Tesrak::kTrackSourceFields, "TrackSource");
}

} // namespace tesrak_python
