#include "sim/sweep/report.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <string_view>

#include "sim/core/post_codes.h"
#include "sim/reports/boot_report.h"
#include "sim/scenario/notation.h"

namespace sim::sweep {
namespace {

using scenario::Format;

// 1234567 -> "1,234,567"
std::string Count(std::uint64_t n) {
    std::string s = std::to_string(n);
    for (int i = static_cast<int>(s.size()) - 3; i > 0; i -= 3) s.insert(static_cast<std::size_t>(i), ",");
    return s;
}

// A word the shell passes as it stands, else in single quotes.
std::string ShellWord(const std::string& s) {
    const bool plain = !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) ||
               std::string_view("-_./=:,+@%").find(c) != std::string_view::npos;
    });
    if (plain) return s;
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// "A5.09", "AA.01.02.02": the StatusRegister in short.
std::string StatusShort(std::uint32_t status) {
    std::string s = Format("%02X.%02X", status >> 24, (status >> 16) & 0xFF);
    if ((status & 0xFFFF) != 0) s += Format(".%02X.%02X", (status >> 8) & 0xFF, status & 0xFF);
    return s;
}

std::string ResetName(const ResetCause& r) {
    std::string s = model::ResetActionName(r.action);
    if (r.action == model::ResetAction::kSpeedChange) s += " to " + std::to_string(r.speed);
    return s;
}

std::string EndName(const Row& row) { return row.end ? model::BootsEndName(*row.end) : "invalid"; }

std::string CsvField(const std::string& s) {
    if (s.find_first_of(",\"\n\r") == std::string::npos) return s;
    std::string q = "\"";
    for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

// Colours by how the boots ended; classes of one end (complete after 3 and
// after 4 boots, two fatal codes) take its shades in turn.
std::string ClassColour(const Row& example, unsigned shade) {
    static const std::vector<std::string> complete{"#2e7d32", "#81c784", "#1b5e20", "#c8e6c9"};
    static const std::vector<std::string> fatal{"#c62828", "#ef9a9a", "#8e0000", "#ff5252"};
    static const std::vector<std::string> other{"#ef6c00", "#6a1b9a", "#546e7a", "#8d6e63", "#ad1457", "#000000"};
    if (!example.end) return "#bdbdbd";
    switch (*example.end) {
        case model::BootsEnd::kComplete:
            return complete[shade % complete.size()];
        case model::BootsEnd::kDegraded:
            return "#9e9d24";
        case model::BootsEnd::kFatal:
            return fatal[shade % fatal.size()];
        case model::BootsEnd::kResetLoop:
            return other[0];
        case model::BootsEnd::kBootLimit:
            return other[1];
        case model::BootsEnd::kStopped:
            return other[2];
        case model::BootsEnd::kHaltWithoutReset:
            return other[3];
        case model::BootsEnd::kBadRequest:
            return other[4];
        case model::BootsEnd::kFault:
            return other[5];
    }
    return "#bdbdbd";
}

}  // namespace

Tally::Tally(const Plan& plan) : plan_(plan) {
    for (const Axis& a : plan.axes) base_.push_back(BaseValue(plan.base, a.key));
    if (plan.axes.size() == 2 && plan.axes[0].Count() <= kMaxGridValues && plan.axes[1].Count() <= kMaxGridValues)
        cells_.assign(static_cast<std::size_t>(plan.product), -1);
}

void Tally::Add(const Row& row) {
    ++ran_;
    const std::string name = ClassOf(row);
    const std::vector<std::uint64_t> values = Combination(plan_.axes, row.index);
    unsigned changed = 0;
    for (std::size_t i = 0; i < values.size(); ++i) changed += values[i] != base_[i];
    auto it = std::find_if(classes_.begin(), classes_.end(), [&](const Class& c) { return c.name == name; });
    if (it == classes_.end()) {
        classes_.push_back({name, row, changed, 0, values, {}, 0});
        it = classes_.end() - 1;
    } else if (changed < it->changed) {  // rows arrive in sweep order: the earliest of the simplest stays
        it->example = row;
        it->changed = changed;
        it->shrunk = values;
    }
    ++it->count;
    if (!cells_.empty()) cells_[static_cast<std::size_t>(row.index)] = static_cast<int>(it - classes_.begin());
}

void Tally::Shrink(const model::BootOptions& options) {
    for (Class& c : classes_) {
        Row kept;
        const auto keeps = [&](const std::vector<std::uint64_t>& values) {
            Row row;
            try {
                row = BootValues(plan_, values, options);
            } catch (const std::exception&) {
                return false;  // only a combination shown to keep the class may stand for it
            }
            if (ClassOf(row) != c.name) return false;
            kept = std::move(row);
            return true;
        };
        const std::vector<std::uint64_t> values = Combination(plan_.axes, c.example.index);
        c.shrunk = sweep::Shrink(base_, values, keeps);
        unsigned left = 0;
        for (std::size_t i = 0; i < values.size(); ++i) left += c.shrunk[i] != base_[i];
        c.dropped = c.changed - left;
        if (c.dropped > 0) c.shrunk_row = std::move(kept);
    }
}

bool Tally::AllComplete() const {
    return std::all_of(classes_.begin(), classes_.end(),
                       [](const Class& c) { return c.example.end == model::BootsEnd::kComplete; });
}

bool Tally::AnyFault() const {
    return std::any_of(classes_.begin(), classes_.end(),
                       [](const Class& c) { return c.example.end == model::BootsEnd::kFault; });
}

std::vector<const Tally::Class*> Tally::Classes() const {
    std::vector<const Class*> out;
    for (const Class& c : classes_) out.push_back(&c);
    std::stable_sort(out.begin(), out.end(),
                     [](const Class* a, const Class* b) { return ClassBefore(a->example, b->example); });
    return out;
}

const Tally::Class* Tally::Cell(std::uint64_t x, std::uint64_t y) const {
    const std::uint64_t index = x * plan_.axes[1].Count() + y;
    if (cells_.empty() || index >= cells_.size() || cells_[index] < 0) return nullptr;
    return &classes_[static_cast<std::size_t>(cells_[index])];
}

std::string BootCommand(const Plan& plan, const Tally& tally, const std::string& scenario_arg,
                        const std::vector<std::uint64_t>& values, const std::string& boot_options) {
    std::string cmd = "linksim boot " + ShellWord(scenario_arg);
    for (std::size_t i = 0; i < values.size(); ++i)
        if (values[i] != tally.BaseValues()[i])
            cmd += " --set " + ShellWord(plan.axes[i].key.name + "=" + ValueText(plan.axes[i].key, values[i]));
    return cmd + boot_options;
}

void WriteSummary(std::ostream& out, const Plan& plan, const Tally& tally, const SummaryContext& context) {
    out << "sweep: " << (plan.base.name.empty() ? context.scenario_arg : plan.base.name) << "\n";
    for (const Axis& a : plan.axes)
        out << "  vary " << a.key.name << " = " << a.text << " (" << Count(a.Count())
            << (a.Count() == 1 ? " value" : " values") << ")\n";
    if (!plan.sample.empty())
        out << "  combinations: " << Count(plan.sample.size()) << " drawn at random from the " << Count(plan.product)
            << " of the cross product (seed " << context.sample_seed << ")\n";
    else
        out << "  combinations: " << Count(plan.product)
            << (context.sample_covers_all ? ", every one (--sample is not below the cross product)" : ", every one")
            << "\n";
    if (context.interrupted)
        out << "  interrupted: " << Count(tally.Ran()) << " of " << Count(plan.Count())
            << " combinations ran; what follows covers those\n";

    const std::vector<const Tally::Class*> classes = tally.Classes();
    std::size_t width = std::string("outcome").size();
    for (const Tally::Class* c : classes) width = std::max(width, c->name.size());
    out << "\n" << std::string("outcome") << std::string(width - 7 + 2, ' ') << "combinations   share\n";
    for (const Tally::Class* c : classes) {
        const double share =
            tally.Ran() == 0 ? 0.0 : 100.0 * static_cast<double>(c->count) / static_cast<double>(tally.Ran());
        out << c->name << std::string(width - c->name.size() + 2, ' ')
            << Format("%12s  %5.1f%%\n", Count(c->count).c_str(), share);
    }
    if (!classes.empty()) out << "\nthe simplest combination of each outcome:\n";
    for (const Tally::Class* c : classes) {
        out << "  " << c->name;
        if (c->Shown().outcome != c->name) out << ": " << c->Shown().outcome;
        out << "\n";
        out << "    " << BootCommand(plan, tally, context.scenario_arg, c->Values(), context.boot_options) << "\n";
        if (c->dropped > 0) {
            const std::vector<std::uint64_t> values = Combination(plan.axes, c->example.index);
            std::string dropped;
            for (std::size_t i = 0; i < values.size(); ++i)
                if (values[i] != c->Values()[i])
                    dropped += ", " + plan.axes[i].key.name + "=" + ValueText(plan.axes[i].key, values[i]);
            out << "    (shrunk: " << c->dropped << (c->dropped == 1 ? " key" : " keys") << " dropped" << dropped
                << "; the outcome is the same at the platform's own " << (c->dropped == 1 ? "value" : "values")
                << ")\n";
        }
    }
}

nlohmann::ordered_json RowJson(const Plan& plan, const Row& row) {
    nlohmann::ordered_json j;
    j["combination"] = row.index;
    nlohmann::ordered_json values = nlohmann::ordered_json::object();
    const std::vector<std::uint64_t> v = Combination(plan.axes, row.index);
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (plan.axes[i].key.boolean)
            values[plan.axes[i].key.name] = v[i] != 0;
        else
            values[plan.axes[i].key.name] = v[i];
    }
    j["values"] = values;
    j["outcome"] = EndName(row);
    j["class"] = ClassOf(row);
    j["boots"] = row.boots;
    j["speed"] = row.speed;
    nlohmann::ordered_json links = nlohmann::ordered_json::object();
    for (unsigned i = 0; i < scenario::kLinkCount; ++i)
        if (row.link_speeds[i] != 0xFF) links[scenario::LinkKey(static_cast<scenario::LinkId>(i))] = row.link_speeds[i];
    j["links"] = links;
    nlohmann::ordered_json resets = nlohmann::ordered_json::array();
    for (const ResetCause& r : row.resets) {
        nlohmann::ordered_json e;
        e["boot"] = r.boot;
        e["reset"] = model::ResetActionName(r.action);
        if (r.action == model::ResetAction::kSpeedChange) e["speed"] = r.speed;
        if (r.action == model::ResetAction::kWarm) e["trigger_in"] = core::StatusText(r.trigger_status);
        nlohmann::ordered_json requests = nlohmann::ordered_json::array();
        for (const model::RaisedRequest& q : r.requests)
            requests.push_back({{"kind", q.kind},
                                {"meaning", core::RequestKindMeaning(q.kind)},
                                {"status", q.status},
                                {"raised_in", core::StatusText(q.status)}});
        e["requests"] = requests;
        resets.push_back(e);
    }
    j["resets"] = resets;
    j["summary"] = row.outcome;
    return j;
}

void WriteCsvHeader(std::ostream& out, const Plan& plan) {
    out << "combination";
    for (const Axis& a : plan.axes) out << ',' << CsvField(a.key.name);
    out << ",outcome,class,boots,speed";
    for (unsigned i = 0; i < scenario::kLinkCount; ++i)
        out << ',' << scenario::LinkKey(static_cast<scenario::LinkId>(i));
    out << ",resets,summary\n";
}

void WriteCsvRow(std::ostream& out, const Plan& plan, const Row& row) {
    out << row.index;
    const std::vector<std::uint64_t> v = Combination(plan.axes, row.index);
    for (std::size_t i = 0; i < v.size(); ++i) out << ',' << ValueText(plan.axes[i].key, v[i]);
    out << ',' << EndName(row) << ',' << CsvField(ClassOf(row)) << ',' << row.boots << ',' << unsigned{row.speed};
    for (std::uint8_t s : row.link_speeds) {
        out << ',';
        if (s != 0xFF) out << unsigned{s};
    }
    // "1: warm reset (trigger in A4.06); 2: speed change to 3 (kind 1 in A5.09); ..."
    std::string resets;
    for (const ResetCause& r : row.resets) {
        if (!resets.empty()) resets += "; ";
        resets += std::to_string(r.boot) + ": " + ResetName(r);
        std::string why;
        if (r.action == model::ResetAction::kWarm) why = "trigger in " + StatusShort(r.trigger_status);
        for (const model::RaisedRequest& q : r.requests)
            why += (why.empty() ? "" : ", ") + std::string("kind ") + std::to_string(q.kind) + " in " +
                   StatusShort(q.status);
        if (!why.empty()) resets += " (" + why + ")";
    }
    out << ',' << CsvField(resets) << ',' << CsvField(row.outcome) << '\n';
}

std::string GridSvg(const Plan& plan, const Tally& tally, const std::string& title) {
    const Axis& xa = plan.axes.at(0);
    const Axis& ya = plan.axes.at(1);
    const std::uint64_t nx = xa.Count(), ny = ya.Count();
    const int cell = static_cast<int>(std::clamp<std::uint64_t>(480 / std::max(nx, ny), 3, 32));
    const int left = 90, top = 56, grid_w = cell * static_cast<int>(nx), grid_h = cell * static_cast<int>(ny);
    const std::vector<const Tally::Class*> classes = tally.Classes();

    // Each class's colour: its end's shades, in class order.
    std::vector<std::pair<const Tally::Class*, std::string>> colours;
    for (const Tally::Class* c : classes) {
        unsigned shade = 0;
        for (const auto& [other, colour] : colours) shade += other->example.end == c->example.end;
        colours.emplace_back(c, ClassColour(c->example, shade));
    }
    const auto colour_of = [&](const Tally::Class* c) {
        for (const auto& [k, colour] : colours)
            if (k == c) return colour;
        return std::string("#ffffff");
    };

    const int legend_x = left + grid_w + 24;
    const int width = std::max(legend_x + 300, left + static_cast<int>(title.size()) * 8 + 16);
    const int height = std::max(top + grid_h + 56, top + 24 * static_cast<int>(classes.size() + 1) + 8);
    std::ostringstream s;
    s << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
      << "\" viewBox=\"0 0 " << width << ' ' << height << "\" font-family=\"sans-serif\" font-size=\"11\">\n";
    s << "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    s << "<text x=\"" << left << "\" y=\"22\" font-size=\"14\" font-weight=\"bold\">" << scenario::XmlEscape(title)
      << "</text>\n";
    const bool tooltips = nx * ny <= 65536;
    for (std::uint64_t x = 0; x < nx; ++x) {
        for (std::uint64_t y = 0; y < ny; ++y) {
            const Tally::Class* c = tally.Cell(x, y);
            s << "<rect x=\"" << left + cell * static_cast<int>(x) << "\" y=\"" << top + cell * static_cast<int>(y)
              << "\" width=\"" << cell << "\" height=\"" << cell << "\" fill=\"" << (c ? colour_of(c) : "#ffffff")
              << "\" stroke=\"#ffffff\" stroke-width=\"" << (cell >= 8 ? 1 : 0) << '"';
            if (tooltips)
                s << "><title>"
                  << scenario::XmlEscape(CombinationText(plan, x * ny + y) + ": " + (c ? c->name : "not run"))
                  << "</title></rect>\n";
            else
                s << "/>\n";
        }
    }
    s << "<rect x=\"" << left << "\" y=\"" << top << "\" width=\"" << grid_w << "\" height=\"" << grid_h
      << "\" fill=\"none\" stroke=\"#616161\"/>\n";
    // Value labels, thinned so that they do not overlap.
    const std::uint64_t xstep = (40 + cell - 1) / cell, ystep = (14 + cell - 1) / cell;
    for (std::uint64_t x = 0; x < nx; x += xstep)
        s << "<text x=\"" << left + cell * static_cast<int>(x) + cell / 2 << "\" y=\"" << top + grid_h + 14
          << "\" text-anchor=\"middle\">" << scenario::XmlEscape(ValueText(xa.key, xa.ValueAt(x))) << "</text>\n";
    for (std::uint64_t y = 0; y < ny; y += ystep)
        s << "<text x=\"" << left - 6 << "\" y=\"" << top + cell * static_cast<int>(y) + cell / 2 + 4
          << "\" text-anchor=\"end\">" << scenario::XmlEscape(ValueText(ya.key, ya.ValueAt(y))) << "</text>\n";
    s << "<text x=\"" << left + grid_w / 2 << "\" y=\"" << top + grid_h + 34
      << "\" text-anchor=\"middle\" font-size=\"12\">" << scenario::XmlEscape(xa.key.name) << "</text>\n";
    s << "<text x=\"8\" y=\"" << top - 8 << "\" font-size=\"12\">" << scenario::XmlEscape(ya.key.name) << "</text>\n";
    // The legend: every class with its count.
    s << "<text x=\"" << legend_x << "\" y=\"" << top + 10
      << "\" font-size=\"12\" font-weight=\"bold\">outcome</text>\n";
    int ly = top + 22;
    for (const auto& [c, colour] : colours) {
        s << "<rect x=\"" << legend_x << "\" y=\"" << ly << "\" width=\"14\" height=\"14\" fill=\"" << colour
          << "\" stroke=\"#616161\"/>\n";
        s << "<text x=\"" << legend_x + 20 << "\" y=\"" << ly + 11 << "\">" << scenario::XmlEscape(c->name) << " ("
          << Count(c->count) << ")</text>\n";
        ly += 24;
    }
    if (tally.Ran() < nx * ny) {
        s << "<rect x=\"" << legend_x << "\" y=\"" << ly
          << "\" width=\"14\" height=\"14\" fill=\"#ffffff\" "
             "stroke=\"#616161\"/>\n";
        s << "<text x=\"" << legend_x + 20 << "\" y=\"" << ly + 11 << "\">not run (" << Count(nx * ny - tally.Ran())
          << ")</text>\n";
    }
    s << "</svg>\n";
    return s.str();
}

}  // namespace sim::sweep
