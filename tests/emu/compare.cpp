#include "tests/emu/compare.h"

#include <sstream>

#include "sim/reports/text_trace.h"

namespace emutest {

std::string FirstDifference(const sim::core::RunResult& host, const sim::core::RunResult& image) {
    std::ostringstream m;
    const std::size_t common = std::min(host.events.size(), image.events.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (host.events[i] == image.events[i]) continue;
        m << "event " << i << " differs:\n  host:  " << sim::reports::EventText(host.events[i])
          << "\n  image: " << sim::reports::EventText(image.events[i]);
        if (i > 0) m << "\n  after: " << sim::reports::EventText(host.events[i - 1]);
        return m.str();
    }
    if (host.events.size() != image.events.size()) {
        const bool host_longer = host.events.size() > image.events.size();
        const sim::core::RunResult& longer = host_longer ? host : image;
        m << "event " << common << " exists only in the " << (host_longer ? "host" : "image")
          << " run: " << sim::reports::EventText(longer.events[common]) << " (host " << host.events.size()
          << " events, image " << image.events.size() << "; host end " << sim::core::EndHowName(host.how)
          << ", image end " << sim::core::EndHowName(image.how) << (image.fault.empty() ? "" : ": " + image.fault)
          << ")";
        return m.str();
    }
    if (host.how != image.how || host.fault != image.fault) {
        m << "the end differs after " << common << " identical events:\n  host:  " << sim::core::EndHowName(host.how)
          << " " << host.fault << "\n  image: " << sim::core::EndHowName(image.how) << " " << image.fault;
        return m.str();
    }
    for (std::size_t i = 0; i < host.block.size(); ++i) {
        if (host.block[i] == image.block[i]) continue;
        m << "HostBlock byte 0x" << std::hex << i << " differs: host 0x" << int(host.block[i]) << ", image 0x"
          << int(image.block[i]);
        return m.str();
    }
    if (host.block_address != image.block_address) return "the HostBlock address differs";
    return {};
}

const emu::Image& TheImage() {
    static const emu::Image image = emu::BuiltImage();
    return image;
}

}  // namespace emutest
