// The C++ API for Python; linksim/__init__.py gives it its Python shape
// (events as objects, keyword options, exceptions with file, line and key).
#include <linksim/linksim.h>
#include <pybind11/functional.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

namespace py = pybind11;

namespace {

linksim::Options MakeOptions(const std::string& engine, const std::string& image, unsigned max_boots,
                             const std::vector<std::pair<std::string, std::string>>& set) {
    linksim::Options o;
    o.engine = engine;
    o.image = image;
    o.max_boots = max_boots;
    o.set = set;
    return o;
}

}  // namespace

PYBIND11_MODULE(_linksim, m) {
    // linksim.Error and its subclasses are the package's; each carries what the C++ error knows.
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const linksim::Error& e) {
            const char* kind = dynamic_cast<const linksim::InputError*>(&e) != nullptr ? "InputError"
                               : dynamic_cast<const linksim::RunError*>(&e) != nullptr ? "RunError"
                                                                                       : "Error";
            const py::object type = py::module_::import("linksim").attr(kind);
            const py::object line = e.Line() != 0 ? py::object(py::int_(e.Line())) : py::object(py::none());
            const auto text = [](const std::string& s) {
                return s.empty() ? py::object(py::none()) : py::object(py::str(s));
            };
            const py::object error = type(e.what(), text(e.File()), line, text(e.Key()));
            PyErr_SetObject(type.ptr(), error.ptr());
        }
    });

    py::class_<linksim::Record>(m, "Record").def_property_readonly("json", &linksim::Record::Json);
    py::class_<linksim::Options>(m, "Options");
    m.def("options", &MakeOptions);

    py::class_<linksim::Scenario>(m, "Scenario")
        .def_property_readonly("name", &linksim::Scenario::Name)
        .def_property_readonly("source", &linksim::Scenario::Source)
        .def_property_readonly("is_platform", &linksim::Scenario::IsPlatform)
        .def("with_", &linksim::Scenario::With);
    m.def("load", &linksim::Load);
    m.def("bundled", &linksim::BundledScenarios);

    py::class_<linksim::RunResult>(m, "RunResult")
        .def_readonly("events", &linksim::RunResult::events)
        .def_readonly("end", &linksim::RunResult::end)
        .def_readonly("result", &linksim::RunResult::result)
        .def_readonly("how", &linksim::RunResult::how)
        .def_readonly("fault", &linksim::RunResult::fault)
        .def_property_readonly("host_block",
                               [](const linksim::RunResult& r) {
                                   return py::bytes(reinterpret_cast<const char*>(r.host_block.data()),
                                                    r.host_block.size());
                               })
        .def_readonly("status", &linksim::RunResult::status)
        .def_readonly("lines", &linksim::RunResult::lines);
    py::class_<linksim::BootRecord>(m, "BootRecord")
        .def_readonly("n", &linksim::BootRecord::n)
        .def_readonly("events", &linksim::BootRecord::events)
        .def_readonly("end", &linksim::BootRecord::end)
        .def_readonly("result", &linksim::BootRecord::result)
        .def_readonly("summary", &linksim::BootRecord::summary)
        .def_readonly("outcome", &linksim::BootRecord::outcome)
        .def_readonly("requests", &linksim::BootRecord::requests)
        .def_readonly("links", &linksim::BootRecord::links);
    py::class_<linksim::BootLog>(m, "BootLog")
        .def_readonly("outcome", &linksim::BootLog::outcome)
        .def_readonly("summary", &linksim::BootLog::summary)
        .def_readonly("boots", &linksim::BootLog::boots)
        .def_readonly("requests", &linksim::BootLog::requests)
        .def_readonly("links", &linksim::BootLog::links)
        .def_readonly("last", &linksim::BootLog::last)
        .def_readonly("status", &linksim::BootLog::status)
        .def_readonly("lines", &linksim::BootLog::lines);
    py::class_<linksim::Difference>(m, "Difference")
        .def_readonly("same", &linksim::Difference::same)
        .def_readonly("first", &linksim::Difference::first)
        .def_readonly("registers", &linksim::Difference::registers)
        .def_readonly("blocks", &linksim::Difference::blocks)
        .def_readonly("lines", &linksim::Difference::lines)
        .def_readonly("status", &linksim::Difference::status);
    py::class_<linksim::CheckResult>(m, "CheckResult")
        .def_readonly("outcome", &linksim::CheckResult::outcome)
        .def_readonly("differences", &linksim::CheckResult::differences);
    py::class_<linksim::SweepPlan>(m, "SweepPlan")
        .def("count", &linksim::SweepPlan::Count)
        .def("row", &linksim::SweepPlan::Row)
        .def("run_all", [](const linksim::SweepPlan& plan, unsigned jobs) {
            std::vector<linksim::Record> rows;
            plan.Run([&](const linksim::Record& r) { rows.push_back(r); }, jobs);
            return rows;
        });

    m.def("run", &linksim::Run);
    m.def("boot", &linksim::Boot);
    m.def("diff", &linksim::Diff);
    m.def("check", &linksim::Check);
    m.def("sweep",
          [](const linksim::Scenario& s, const std::vector<std::string>& vary, std::optional<std::uint64_t> sample,
             std::optional<std::uint64_t> seed, std::uint64_t max_combinations, const linksim::Options& boot) {
              return linksim::Sweep(s, {vary, sample, seed, max_combinations, boot});
          });
    m.def("version", &linksim::Version);
    m.def("image_file", &linksim::ImageFile);
}
