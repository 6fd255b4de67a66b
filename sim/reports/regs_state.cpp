#include "sim/reports/regs_state.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <nlohmann/json.hpp>

#include "sim/core/nearest.h"
#include "sim/core/post_codes.h"
#include "sim/model/make_platform.h"
#include "sim/model/model_platform.h"
#include "sim/reports/boot_report.h"
#include "sim/reports/text_trace.h"

namespace sim::reports {
namespace {

using linkinit::regs::RegisterInfo;

// What a read of each dword of each function returns; a function that reads
// all ones is left out, as it is what lspci and the import take for absent.
scenario::ConfigSpace Capture(const core::Platform& p) {
    scenario::ConfigSpace out;
    auto keep = [&](const scenario::FunctionKey& key, const scenario::Space& s) {
        if (std::any_of(s.begin(), s.end(), [](std::uint8_t b) { return b != 0xFF; })) out.emplace(key, s);
    };
    if (const auto* m = dynamic_cast<const model::ModelPlatform*>(&p)) {
        for (const auto& key : m->Functions()) {
            const auto [bus, dev, fn] = key;
            scenario::Space s{};
            for (std::uint16_t off = 0; off < s.size(); off += 4) {
                const std::uint32_t v = m->Peek32(bus, dev, fn, off);
                for (unsigned i = 0; i < 4; ++i) s[off + i] = static_cast<std::uint8_t>(v >> (8 * i));
            }
            keep(key, s);
        }
    } else if (const auto* f = dynamic_cast<const core::RegisterFile*>(&p)) {
        for (const auto& [key, s] : f->Spaces()) keep(key, s);
    }
    return out;
}

bool SameLetters(const std::string& a, const char* b) {
    const std::string bb = b;
    return a.size() == bb.size() && std::equal(a.begin(), a.end(), bb.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

char WidthLetter(unsigned width) { return width == 8 ? 'b' : width == 16 ? 'w' : width == 64 ? 'q' : 'l'; }

}  // namespace

std::optional<LastWrite> RegisterState::WriterOf(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn,
                                                 std::uint16_t off) const {
    const auto it = writes.find({bus, dev, fn, static_cast<std::uint16_t>(off & 0xFFC)});
    if (it == writes.end()) return std::nullopt;
    return it->second;
}

std::optional<std::uint64_t> RegisterState::Value(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn,
                                                  std::uint16_t off, unsigned width) const {
    const auto it = spaces.find({bus, dev, fn});
    if (it == spaces.end()) return std::nullopt;
    std::uint64_t v = 0;
    for (unsigned i = 0; i < width / 8; ++i) v |= static_cast<std::uint64_t>(it->second[(off + i) & 0xFFF]) << (8 * i);
    return v;
}

RegisterState StateAfterBoot(const scenario::Scenario& scenario, std::optional<unsigned> after,
                             const model::BootOptions& options) {
    RegisterState state;
    if (after && *after == 0) {
        state.spaces = Capture(*model::MakePlatform(scenario));
        return state;
    }
    model::BootOptions o = options;
    if (after) o.max_boots = *after;  // boot `after` is the last that runs
    std::optional<scenario::ConfigSpace> taken;
    o.after_run = [&](const model::Boot& b, const core::Platform& p) {
        if (after ? b.n == *after : true) taken = Capture(p);  // without a boot named: each, the last one kept
    };
    state.log = model::RunBoots(scenario, o);
    if (after && state.log.boots.size() < *after)
        throw scenario::ScenarioError(scenario.source + ": --after-boots " + std::to_string(*after) +
                                      ": the boots ended after " + std::to_string(state.log.boots.size()) + " (" +
                                      OutcomeText(state.log) + ")");
    state.boot = static_cast<unsigned>(state.log.boots.size());
    state.cut = after && state.log.end == model::BootsEnd::kBootLimit;
    if (taken) state.spaces = std::move(*taken);
    for (const model::Boot& b : state.log.boots) {
        std::uint32_t status = 0;
        for (std::size_t i = 0; i < b.run.events.size(); ++i) {
            const core::Event& e = b.run.events[i];
            if (e.kind != core::EventKind::kCfg) continue;
            if (e.dir == 'w' && e.bus == 0 && e.dev == 20 && e.fn == 1 && e.off == 0x9C && e.width == 32)
                status = static_cast<std::uint32_t>(e.value);
            if (e.dir != 'w') continue;
            const LastWrite w{b.n, i, status};
            state.writes[{e.bus, e.dev, e.fn, static_cast<std::uint16_t>(e.off & 0xFFC)}] = w;
            if ((e.off & 3) + e.width / 8 > 4)
                state.writes[{e.bus, e.dev, e.fn, static_cast<std::uint16_t>(((e.off & 0xFFC) + 4) & 0xFFF)}] = w;
        }
    }
    return state;
}

RegisterAddress ParseRegisterAddress(const std::string& text) {
    RegisterAddress a;
    std::string t = text;
    const std::size_t dot = t.rfind('.');
    std::string suffix;
    if (dot != std::string::npos) {
        suffix = t.substr(dot + 1);
        t = t.substr(0, dot);
    }
    std::string digits = t;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits = digits.substr(2);
    const bool hex = !digits.empty() && digits.size() <= 3 && std::all_of(digits.begin(), digits.end(), [](char c) {
        return std::isxdigit(static_cast<unsigned char>(c));
    });
    const bool name = !t.empty() && std::isalpha(static_cast<unsigned char>(t[0])) &&
                      std::any_of(std::begin(linkinit::regs::kCatalog), std::end(linkinit::regs::kCatalog),
                                  [&](const RegisterInfo& r) { return RegisterNameMatches(text, r); });
    if (name) {  // a name wins over hex digits: "Bad" could be either
        a.name = text;
        return a;
    }
    if (!hex) {
        if (!t.empty() && std::isalpha(static_cast<unsigned char>(t[0])))
            throw scenario::InputError(text + ": no register of that name in the catalogue" +
                                       core::DidYouMean(text, RegisterNames()) +
                                       " (linksim regs --catalog lists them)");
        throw scenario::InputError(text +
                                   ": not a register: give a hex offset as setpci does (0x9c, 9c.l, 0c0.w) or a "
                                   "register name");
    }
    a.offset = static_cast<std::uint16_t>(std::stoul(digits, nullptr, 16));
    if (dot != std::string::npos) {
        static const std::pair<const char*, unsigned> kWidths[] = {{"b", 8}, {"w", 16}, {"l", 32}};
        for (const auto& [letter, width] : kWidths)
            if (SameLetters(suffix, letter)) a.width = width;
        if (!a.width) throw scenario::InputError(text + ": the width after '.' is b, w or l (8, 16 or 32 bits)");
    }
    if (a.width && *a.offset % (*a.width / 8) != 0)
        throw scenario::InputError(text + ": an offset of a " + std::to_string(*a.width) +
                                   "-bit register is a multiple of " + std::to_string(*a.width / 8));
    return a;
}

std::vector<RegisterRow> SelectRegisters(const RegisterState& state,
                                         const std::optional<scenario::BdfSelector>& selector,
                                         const std::optional<RegisterAddress>& address) {
    std::vector<RegisterRow> rows;
    bool any_function = false;
    for (const auto& [key, space] : state.spaces) {
        // Plain copies: a lambda below uses them, which structured bindings do not allow everywhere.
        const std::uint8_t bus = std::get<0>(key), dev = std::get<1>(key), fn = std::get<2>(key);
        if (selector && !selector->Matches(bus, dev, fn)) continue;
        any_function = true;
        auto add = [&](std::uint16_t off, unsigned width, const RegisterInfo* reg) {
            RegisterRow r{bus, dev, fn, off, width, reg, *state.Value(bus, dev, fn, off, width), {}};
            r.written = state.WriterOf(bus, dev, fn, off);
            // A 64-bit register: the later of the writes to its two halves.
            const auto high =
                width == 64 ? state.WriterOf(bus, dev, fn, static_cast<std::uint16_t>(off + 4)) : std::nullopt;
            if (high && (!r.written || std::tie(high->boot, high->event) > std::tie(r.written->boot, r.written->event)))
                r.written = high;
            rows.push_back(r);
        };
        if (address && address->offset) {
            const RegisterInfo* reg = linkinit::regs::FindRegister(dev, fn, *address->offset);
            // Without a width: the catalogue's register at the offset, else its dword.
            if (!address->width && reg != nullptr)
                add(reg->offset, reg->width, reg);
            else if (!address->width)
                add(static_cast<std::uint16_t>(*address->offset & 0xFFC), 32, nullptr);
            else
                add(*address->offset, *address->width,
                    reg != nullptr && reg->offset == *address->offset && reg->width == *address->width ? reg : nullptr);
            continue;
        }
        for (const RegisterInfo& reg : linkinit::regs::kCatalog) {
            if (reg.dev != dev || reg.fn != fn) continue;
            if (address && !RegisterNameMatches(address->name, reg)) continue;
            add(reg.offset, reg.width, &reg);
        }
    }
    if (!any_function)
        throw scenario::InputError("no function " + std::string(selector ? "matching the selector " : "") +
                                   "is held by the platform after boot " + std::to_string(state.boot) +
                                   " (it reads all ones, or was never given a byte)");
    return rows;
}

std::string RowText(const RegisterRow& row) {
    const int digits = static_cast<int>(row.width / 4);
    std::string s = scenario::Format("0x%03x.%c 0x%0*llx", row.off, WidthLetter(row.width), digits,
                                     static_cast<unsigned long long>(row.value));
    s.append(static_cast<std::size_t>(std::max(2, 16 - digits)), ' ');
    const std::string decoded =
        row.reg != nullptr ? RegisterReadText(row.dev, row.fn, row.off, row.width, row.value) : "";
    s += decoded.empty() ? "(not in the register catalogue)" : decoded;
    return s;
}

std::string WriterText(const std::optional<LastWrite>& w) {
    if (!w) return "never written by the module";
    return "last written in boot " + std::to_string(w->boot) + ", event " + std::to_string(w->event + 1) + " (" +
           core::StatusText(w->status) + ")";
}

nlohmann::ordered_json LastWriteJson(const std::optional<LastWrite>& w) {
    if (!w) return nullptr;
    return {{"boot", w->boot}, {"event", w->event + 1}, {"status", w->status}};
}

std::string StateOrigin(const RegisterState& state) {
    if (state.boot == 0) return "at power-on, before any boot";
    std::string s = "after boot " + std::to_string(state.boot);
    if (state.cut) return s + ", before the " + model::ResetActionName(state.log.boots.back().asked) + " it asked for";
    if (state.log.model || state.log.boots.size() > 1)
        s += " (" + OutcomeText(state.log) + ")";
    else
        s += " (end " + std::string(core::EndHowName(state.log.boots.back().run.how)) + ")";
    return s;
}

void WriteRegisters(std::ostream& out, const RegisterState& state, const std::vector<RegisterRow>& rows,
                    const std::string& scenario_name) {
    out << scenario_name << ": registers " << StateOrigin(state) << "\n";
    std::optional<scenario::FunctionKey> last;
    for (const RegisterRow& r : rows) {
        const scenario::FunctionKey key{r.bus, r.dev, r.fn};
        if (key != last) {
            const RegisterInfo* any = linkinit::regs::FindRegister(r.dev, r.fn, r.off);
            out << scenario::Bdf(r.bus, r.dev, r.fn) << (any != nullptr ? std::string("  ") + any->function : "")
                << "\n";
            last = key;
        }
        out << "  " << RowText(r) << "\n      " << WriterText(r.written) << "\n";
    }
}

void WriteRegistersJsonl(std::ostream& out, const RegisterState& state, const std::vector<RegisterRow>& rows) {
    for (const RegisterRow& r : rows) {
        nlohmann::ordered_json j;
        j["ev"] = "register";
        j["after_boot"] = state.boot;
        j["bus"] = r.bus;
        j["dev"] = r.dev;
        j["fn"] = r.fn;
        j["off"] = r.off;
        j["width"] = r.width;
        j["bdf"] = scenario::Bdf(r.bus, r.dev, r.fn);
        if (r.reg != nullptr) {
            j["reg"] = r.reg->name;
            j["function"] = r.reg->function;
        }
        j["value"] = r.value;
        if (r.reg != nullptr) {
            nlohmann::ordered_json fields = nlohmann::ordered_json::object();
            for (unsigned i = 0; i < r.reg->fieldCount; ++i) {
                const auto& f = r.reg->fields[i];
                const unsigned width = f.high - f.low + 1u;
                fields[f.name] = (r.value >> f.low) & (width >= 64 ? ~0ull : (1ull << width) - 1);
            }
            j["fields"] = fields;
        }
        j["written"] = LastWriteJson(r.written);
        out << j.dump() << '\n';
    }
    nlohmann::ordered_json end;
    end["ev"] = "regs_end";
    end["after_boot"] = state.boot;
    end["boots"] = state.log.boots.size();
    if (state.boot != 0 && state.log.model) end["end"] = model::BootsEndName(state.log.end);
    end["registers"] = rows.size();
    out << end.dump() << '\n';
}

}  // namespace sim::reports
