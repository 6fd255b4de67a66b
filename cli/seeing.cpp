#include "cli/seeing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "cli/common.h"
#include "sim/scenario/input.h"

namespace linksim {

void AddSeeOptions(CLI::App* cmd, SeeArgs& args) {
    cmd->add_flag("--source", args.source,
                  "With --engine image: name under every access the instruction that made it, and its function "
                  "(inlined calls as Caller > Callee) and source line in the firmware, read from the line tables "
                  "of the ELF beside the image (a \"src\" object in jsonl; for boot it implies --trace)");
    cmd->add_option("--timeline", args.timeline,
                    "Write the boots as a trace-event JSON file for trace viewers to FILE (-: standard output): a "
                    "track per boot, phases and steps as slices, every access an instant; the time axis counts "
                    "instructions on the image engine, accesses on the host engine")
        ->type_name("FILE");
}

std::shared_ptr<const emu::SourceMap> SourceMapFor(const SeeArgs& args, const std::optional<emu::Image>& image) {
    if (!args.source) return nullptr;
    // The host build's accesses come through the simulator's own frames, not the module's lines alone.
    if (!image)
        throw sim::scenario::InputError(
            "--source needs --engine image: the host engine cannot name the firmware's lines");
    if (image->path.empty()) throw emu::ImageError("--source needs an image read from a file, beside its ELF");
    return emu::SourceMap::Load(emu::ElfBeside(image->path), *image);
}

nlohmann::ordered_json SourceJson(const emu::SourceLocation& where) {
    nlohmann::ordered_json j;
    j["ip"] = where.address;
    j["function"] = where.Functions();
    if (!where.frames.empty()) {
        j["file"] = where.frames.back().file;
        j["line"] = where.frames.back().line;
    }
    if (const std::string caller = where.CallerLine(); !caller.empty()) j["caller"] = caller;
    nlohmann::ordered_json frames = nlohmann::ordered_json::array();
    for (const emu::SourceFrame& f : where.frames)
        frames.push_back({{"function", f.function}, {"file", f.file}, {"line", f.line}});
    j["frames"] = frames;
    return j;
}

sim::reports::EventNotes SourceNotes(std::shared_ptr<const emu::SourceMap> map,
                                     std::shared_ptr<const emu::RunRecord> record) {
    const auto site = [record](std::size_t boot, std::size_t event) -> const emu::AccessSite* {
        if (boot >= record->run_sites.size() || event >= record->run_sites[boot].size()) return nullptr;
        return &record->run_sites[boot][event];
    };
    sim::reports::EventNotes notes;
    notes.text = [map, site](std::size_t boot, std::size_t event) -> std::string {
        const emu::AccessSite* s = site(boot, event);
        if (s == nullptr) return "";
        const emu::SourceLocation& where = map->At(s->ip);
        char ip[16];
        std::snprintf(ip, sizeof ip, "0x%08x", s->ip);
        std::string text = std::string("      ") + ip + " in " + where.Functions() + " at " + where.Line();
        if (const std::string caller = where.CallerLine(); !caller.empty() && caller != where.Line())
            text += ", from " + caller;
        return text;
    };
    notes.json = [map, site](std::size_t boot, std::size_t event, nlohmann::ordered_json& j) {
        if (const emu::AccessSite* s = site(boot, event)) j["src"] = SourceJson(map->At(s->ip));
    };
    return notes;
}

bool WriteFileWhole(const std::string& path, const std::string& bytes) {
    if (path == "-") {
        std::cout.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        std::cout.flush();
        return static_cast<bool>(std::cout);
    }
    return WriteOutput(path, bytes);
}

}  // namespace linksim
