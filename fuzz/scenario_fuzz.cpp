// The scenario loader on any text: it either refuses the text with a
// ScenarioError or returns a scenario whose platform can be built. Built
// twice: LINKINIT_FUZZ_PLATFORM seeds it with the platform-model form and
// powers the model on and resets it, then sets one platform parameter as a
// sweep or --set does (chosen from the text) and checks the scenario again,
// which must refuse it or give a model that powers on too; otherwise the raw
// form's register file is built.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "sim/core/platform.h"
#include "sim/model/model_platform.h"
#include "sim/scenario/scenario.h"
#include "sim/sweep/sweep.h"

namespace {

// The parse of text, or its message.
std::optional<sim::scenario::Scenario> Parse(const std::string& text, sim::scenario::ScenarioReader reader,
                                             std::string& message) {
    try {
        return sim::scenario::ParseScenario(text, "fuzz.toml", reader);
    } catch (const sim::scenario::ScenarioError& e) {
        message = e.what();
        return std::nullopt;
    }
}

bool SameDwords(const sim::scenario::Scenario& a, const sim::scenario::Scenario& b) {
    if (a.dwords.size() != b.dwords.size()) return false;
    for (std::size_t i = 0; i < a.dwords.size(); ++i) {
        const sim::core::InitialDword &x = a.dwords[i], &y = b.dwords[i];
        if (x.bus != y.bus || x.dev != y.dev || x.fn != y.fn || x.off != y.off || x.value != y.value) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // The lean reader and the whole tree agree on every text: the same scenario or the same message.
    std::string lean_message, tree_message;
    std::optional<sim::scenario::Scenario> parsed = Parse(text, sim::scenario::ScenarioReader::kLean, lean_message);
    const std::optional<sim::scenario::Scenario> tree =
        Parse(text, sim::scenario::ScenarioReader::kWholeTree, tree_message);
    if (parsed.has_value() != tree.has_value() || lean_message != tree_message) __builtin_trap();
    if (!parsed) return 0;
    if (parsed->name != tree->name || parsed->host_block != tree->host_block || !SameDwords(*parsed, *tree) ||
        parsed->default_byte != tree->default_byte || parsed->cpu.apic_id_line != tree->cpu.apic_id_line)
        __builtin_trap();
    sim::scenario::Scenario s = std::move(*parsed);
#ifdef LINKINIT_FUZZ_PLATFORM
    if (s.platform) {
        sim::model::ModelPlatform model(s);
        model.Reset(2);
        model.SpeedChange(3, 3);
        (void)model.Snapshot();
        static const std::vector<sim::sweep::Key> keys = sim::sweep::PlatformKeys();
        const std::size_t h = std::hash<std::string>{}(text);
        const sim::sweep::Key& key = keys[h % keys.size()];
        const std::uint64_t value = key.min + (h >> 8) % (key.max - key.min + 1);
        try {
            sim::sweep::Apply(s, key, value);
            sim::scenario::Revalidate(s);
        } catch (const sim::scenario::ScenarioError&) {
            return 0;
        } catch (const sim::sweep::SweepError&) {
            return 0;
        }
        sim::model::ModelPlatform changed(s);
        changed.Reset(2);
        return 0;
    }
#endif
    sim::core::RegisterFile file(s);
    (void)file.Spaces();
    return 0;
}
