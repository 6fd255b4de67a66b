// What linksim adds to see a boot: each access's source line in the
// firmware (--source), a timeline for trace viewers (--timeline) and the
// files they go to.
#pragma once

#include <CLI/CLI.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emu/boot_runner.h"
#include "emu/image.h"
#include "emu/source_map.h"
#include "sim/reports/text_trace.h"

namespace linksim {

struct SeeArgs {
    bool source = false;
    std::string timeline;  // empty: none
};
void AddSeeOptions(CLI::App* cmd, SeeArgs& args);

// The image's line tables for --source (nullptr without it). Throws
// sim::scenario::InputError for --source on the host engine, emu::ImageError for an
// ELF that is missing, has no line tables or is not the image's.
std::shared_ptr<const emu::SourceMap> SourceMapFor(const SeeArgs& args, const std::optional<emu::Image>& image);

// The notes --source adds to each event: a line "0x... in Caller > Callee at
// file:line" under its text, a "src" object in its JSON.
sim::reports::EventNotes SourceNotes(std::shared_ptr<const emu::SourceMap> map,
                                     std::shared_ptr<const emu::RunRecord> record);
nlohmann::ordered_json SourceJson(const emu::SourceLocation& where);

// Writes bytes to path as WriteOutput does (a temporary file beside it,
// renamed over it once complete; devices, pipes and links as sim/core/output.h
// says); "-" is standard output, flushed and checked here. On failure prints
// what failed and returns false.
bool WriteFileWhole(const std::string& path, const std::string& bytes);

}  // namespace linksim
