#include "sim/sweep/classify.h"

#include <algorithm>
#include <map>
#include <stdexcept>

#include "sim/reports/boot_report.h"
#include "sim/reports/topology.h"

namespace sim::sweep {
namespace {

// The ErrorRegister (D20:F1 0xA0 on bus 0) as the run last wrote it.
std::uint32_t LastErrorWrite(const core::RunResult& r) {
    std::uint32_t v = 0;
    for (const core::Event& e : r.events)
        if (e.kind == core::EventKind::kCfg && e.dir == 'w' && e.width == 32 && e.bus == 0 && e.dev == 20 &&
            e.fn == 1 && e.off == 0xA0)
            v = static_cast<std::uint32_t>(e.value);
    return v;
}

// Little-endian fields, for the rows a worker sends back.
class Writer {
public:
    explicit Writer(std::string& out) : out_(out) {}
    void U(std::uint64_t v, unsigned bytes) {
        for (unsigned i = 0; i < bytes; ++i) out_.push_back(static_cast<char>(v >> (8 * i)));
    }
    void S(const std::string& s) {
        U(s.size(), 4);
        out_ += s;
    }

private:
    std::string& out_;
};

class Reader {
public:
    explicit Reader(const std::string& in) : in_(in) {}
    bool AtEnd() const { return at_ == in_.size(); }
    std::uint64_t U(unsigned bytes) {
        Need(bytes);
        std::uint64_t v = 0;
        for (unsigned i = 0; i < bytes; ++i)
            v |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(in_[at_++])) << (8 * i);
        return v;
    }
    std::string S() {
        const std::size_t n = U(4);
        Need(n);
        std::string s = in_.substr(at_, n);
        at_ += n;
        return s;
    }

private:
    void Need(std::size_t n) const {
        if (in_.size() - at_ < n) throw std::runtime_error("a sweep worker sent a truncated row");
    }
    const std::string& in_;
    std::size_t at_ = 0;
};

constexpr std::uint8_t kInvalidEnd = 0xFF;

}  // namespace

Row Classify(const model::BootLog& log) {
    Row row;
    row.end = log.end;
    row.boots = static_cast<unsigned>(log.boots.size());
    row.link_speeds.fill(0xFF);
    if (!log.boots.empty()) {
        if (log.end == model::BootsEnd::kFatal)
            row.fatal_code = static_cast<std::uint16_t>(LastErrorWrite(log.boots.back().run) >> 16);
        const reports::Topology topology = reports::BuildTopology(log);
        row.speed = topology.speed;
        for (const reports::TopoLink& l : topology.links)
            for (unsigned i = 0; i < scenario::kLinkCount; ++i)
                if (scenario::LinkEnds(static_cast<scenario::LinkId>(i)) == std::array<scenario::LinkEnd, 2>{l.a, l.b})
                    row.link_speeds[i] = l.speed;
    }
    for (const model::Boot& b : log.boots)
        if (b.reset != model::ResetAction::kNone)
            row.resets.push_back({b.n, b.reset, b.speed, b.trigger_status, b.requests});
    row.outcome = reports::OutcomeText(log);
    return row;
}

std::string ClassOf(const Row& row) {
    if (!row.end) return "invalid";
    if (*row.end == model::BootsEnd::kComplete || *row.end == model::BootsEnd::kDegraded)
        return std::string(model::BootsEndName(*row.end)) + " after " + std::to_string(row.boots) +
               (row.boots == 1 ? " boot" : " boots");
    if (*row.end == model::BootsEnd::kFatal) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "fatal %02X/%02X", row.fatal_code >> 8, row.fatal_code & 0xFF);
        return buf;
    }
    return model::BootsEndName(*row.end);
}

bool ClassBefore(const Row& a, const Row& b) {
    const auto rank = [](const Row& r) {
        const unsigned end = r.end ? static_cast<unsigned>(*r.end) : 0xFFFF;
        const unsigned second = !r.end                                                                         ? 0
                                : *r.end == model::BootsEnd::kComplete || *r.end == model::BootsEnd::kDegraded ? r.boots
                                : *r.end == model::BootsEnd::kFatal ? r.fatal_code
                                                                    : 0;
        return std::make_pair(end, second);
    };
    return rank(a) < rank(b);
}

void EncodeRow(std::string& out, const Row& row) {
    Writer w(out);
    w.U(row.index, 8);
    w.U(row.end ? static_cast<std::uint8_t>(*row.end) : kInvalidEnd, 1);
    w.U(row.boots, 4);
    w.U(row.fatal_code, 2);
    w.U(row.speed, 1);
    for (std::uint8_t s : row.link_speeds) w.U(s, 1);
    w.U(row.resets.size(), 4);
    for (const ResetCause& r : row.resets) {
        w.U(r.boot, 4);
        w.U(static_cast<std::uint8_t>(r.action), 1);
        w.U(r.speed, 1);
        w.U(r.trigger_status, 4);
        w.U(r.requests.size(), 4);
        for (const model::RaisedRequest& q : r.requests) {
            w.U(q.kind, 4);
            w.U(q.status, 4);
        }
    }
    w.S(row.outcome);
}

std::vector<Row> DecodeRows(const std::string& data) {
    std::vector<Row> rows;
    Reader r(data);
    while (!r.AtEnd()) {
        Row row;
        row.index = r.U(8);
        const auto end = static_cast<std::uint8_t>(r.U(1));
        if (end != kInvalidEnd) row.end = static_cast<model::BootsEnd>(end);
        row.boots = static_cast<unsigned>(r.U(4));
        row.fatal_code = static_cast<std::uint16_t>(r.U(2));
        row.speed = static_cast<std::uint8_t>(r.U(1));
        for (std::uint8_t& s : row.link_speeds) s = static_cast<std::uint8_t>(r.U(1));
        row.resets.resize(r.U(4));
        for (ResetCause& c : row.resets) {
            c.boot = static_cast<unsigned>(r.U(4));
            c.action = static_cast<model::ResetAction>(r.U(1));
            c.speed = static_cast<std::uint8_t>(r.U(1));
            c.trigger_status = static_cast<std::uint32_t>(r.U(4));
            c.requests.resize(r.U(4));
            for (model::RaisedRequest& q : c.requests) {
                q.kind = static_cast<unsigned>(r.U(4));
                q.status = static_cast<std::uint32_t>(r.U(4));
            }
        }
        row.outcome = r.S();
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<std::uint64_t> Shrink(const std::vector<std::uint64_t>& base, const std::vector<std::uint64_t>& values,
                                  const std::function<bool(const std::vector<std::uint64_t>&)>& keeps_given) {
    std::map<std::vector<std::uint64_t>, bool> known;  // each candidate is booted once
    const auto keeps = [&](const std::vector<std::uint64_t>& v) {
        const auto it = known.find(v);
        return it != known.end() ? it->second : known.emplace(v, keeps_given(v)).first->second;
    };
    std::vector<std::size_t> changed;  // the axes where values differ from base
    for (std::size_t i = 0; i < values.size(); ++i)
        if (values[i] != base[i]) changed.push_back(i);
    // values with only the changed axes of subset (indexes into changed) kept
    const auto with = [&](const std::vector<std::size_t>& subset) {
        std::vector<std::uint64_t> v = base;
        for (std::size_t k : subset) v[changed[k]] = values[changed[k]];
        return v;
    };
    const std::size_t n = changed.size();
    if (n == 0) return values;
    if (n <= kExhaustiveKeys) {
        // Every subset of size 0, 1, ... n - 1, in lexicographic order of the axes it keeps.
        for (std::size_t size = 0; size < n; ++size) {
            std::vector<std::size_t> subset(size);
            for (std::size_t k = 0; k < size; ++k) subset[k] = k;
            for (;;) {
                if (std::vector<std::uint64_t> v = with(subset); keeps(v)) return v;
                std::size_t k = size;  // the next subset of this size
                while (k > 0 && subset[k - 1] == n - size + k - 1) --k;
                if (k == 0) break;
                ++subset[k - 1];
                for (std::size_t j = k; j < size; ++j) subset[j] = subset[j - 1] + 1;
            }
        }
        return values;
    }
    // ddmin over the changed axes: try each part and each part's complement, then finer parts.
    if (std::vector<std::uint64_t> v = with({}); keeps(v)) return v;
    std::vector<std::size_t> current(n);
    for (std::size_t k = 0; k < n; ++k) current[k] = k;
    std::size_t parts = 2;
    while (current.size() >= 2) {
        const std::size_t size = current.size();
        bool reduced = false;
        for (int complement = 0; complement < 2 && !reduced; ++complement) {
            for (std::size_t p = 0; p < parts && !reduced; ++p) {
                const std::size_t begin = size * p / parts, end = size * (p + 1) / parts;
                std::vector<std::size_t> subset;
                for (std::size_t k = 0; k < size; ++k)
                    if ((k >= begin && k < end) != (complement == 1)) subset.push_back(current[k]);
                if (subset.empty() || subset.size() == size || !keeps(with(subset))) continue;
                current = subset;
                parts = complement == 1 ? std::max<std::size_t>(parts - 1, 2) : 2;
                reduced = true;
            }
        }
        if (reduced) continue;
        if (parts >= size) break;
        parts = std::min(parts * 2, size);
    }
    return with(current);
}

}  // namespace sim::sweep
