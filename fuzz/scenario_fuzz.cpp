// The scenario loader on any text: it either refuses the text with a
// ScenarioError or returns a scenario whose platform can be built. Built
// twice: LINKINIT_FUZZ_PLATFORM seeds it with the platform-model form and
// powers the model on and resets it, then sets one platform parameter as a
// sweep or --set does (chosen from the text) and checks the scenario again,
// which must refuse it or give a model that powers on too; otherwise the raw
// form's register file is built.
#include <cstdint>
#include <functional>
#include <string>

#include "sim/core/platform.h"
#include "sim/model/model_platform.h"
#include "sim/scenario/scenario.h"
#include "sim/sweep/sweep.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    sim::scenario::Scenario s;
    try {
        s = sim::scenario::ParseScenario(text, "fuzz.toml");
    } catch (const sim::scenario::ScenarioError&) {
        return 0;
    }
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
