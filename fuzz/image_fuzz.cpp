// The flat image under emulation against the host build: fuzz bytes choose a
// bundled base and change the processor's answers, the HostBlock and the
// registers (fuzz/mutate.h); both engines run the case and must give the same
// trace, end and block. A layout the image engine cannot hold must have been
// refused by the loader's layout check first.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "emu/image.h"
#include "emu/image_engine.h"
#include "fuzz/mutate.h"

namespace {

[[noreturn]] void Finding(const std::string& what) {
    std::fprintf(stderr, "finding: %s\n", what.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<fuzzing::Base> bases = fuzzing::Bases();
    static const emu::Image image = emu::BuiltImage();
    FuzzedDataProvider in(data, size);
    const fuzzing::Base& base = bases[in.ConsumeIntegralInRange<std::size_t>(0, bases.size() - 1)];
    sim::scenario::Scenario s = base.scenario;
    fuzzing::Mutate(in, base, s);
    if (!fuzzing::Loadable(s)) return -1;

    const std::unique_ptr<sim::core::Platform> host_platform = sim::model::MakePlatform(s);
    const sim::core::RunResult host = sim::core::RunHostEngine(s, *host_platform);
    const std::unique_ptr<sim::core::Platform> image_platform = sim::model::MakePlatform(s);
    sim::core::RunResult emulated;
    try {
        emulated = emu::RunImageEngine(image, s, *image_platform).result;
    } catch (const emu::LayoutError& e) {
        Finding(std::string("the layout check passed what the image engine refuses: ") + e.what());
    }
    if (host.how != emulated.how)
        Finding(std::string("the ends differ: host ") + sim::core::EndHowName(host.how) + ", image " +
                sim::core::EndHowName(emulated.how) + (emulated.fault.empty() ? "" : " (" + emulated.fault + ")"));
    if (host.events.size() != emulated.events.size())
        Finding("the traces differ in length: host " + std::to_string(host.events.size()) + ", image " +
                std::to_string(emulated.events.size()));
    for (std::size_t i = 0; i < host.events.size(); ++i)
        if (!(host.events[i] == emulated.events[i])) Finding("the traces differ at event " + std::to_string(i + 1));
    if (host.block != emulated.block) Finding("the HostBlocks differ");
    return 0;
}
