// The scenario loader on any text: it either refuses the text with a
// ScenarioError or returns a scenario whose platform can be built. Built
// twice: LINKINIT_FUZZ_PLATFORM seeds it with the platform-model form and
// powers the model on and resets it; otherwise the raw form's register file
// is built.
#include <cstdint>
#include <string>

#include "sim/model/model_platform.h"
#include "sim/platform.h"
#include "sim/scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    sim::Scenario s;
    try {
        s = sim::ParseScenario(text, "fuzz.toml");
    } catch (const sim::ScenarioError&) {
        return 0;
    }
#ifdef LINKINIT_FUZZ_PLATFORM
    if (s.platform) {
        sim::model::ModelPlatform model(s);
        model.Reset(2);
        model.SpeedChange(3, 3);
        (void)model.Snapshot();
        return 0;
    }
#endif
    sim::RegisterFile file(s);
    (void)file.Spaces();
    return 0;
}
