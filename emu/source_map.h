// The firmware's source behind the flat image: the line tables and inlined
// frames that the image's ELF carries (never loaded, so the flat image holds
// none of it), read with elfutils' libdw.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "emu/image.h"

namespace emu {

// One frame of the source at an instruction: a function, and the line in it
// that runs there (for a caller: the line of the call that was inlined).
struct SourceFrame {
    std::string function;
    std::string file;  // as the build named it, shortened to start at firmware/ where it lies under one
    int line = 0;
};

// Where an instruction comes from: the frames from the outermost function
// (LinkInitEntry, or a function of its own) to the innermost inlined one.
struct SourceLocation {
    std::uint32_t address = 0;
    std::vector<SourceFrame> frames;  // empty when the line tables know nothing of the address

    // "Caller > Callee": the functions, outermost first.
    std::string Functions() const;
    // "firmware/x/y.cpp:42": the innermost frame's line.
    std::string Line() const;
    // The innermost line outside firmware/platform/ (the layer that touches
    // the hardware, whose few lines make every access): the line of the
    // module that asked for it; empty when there is none.
    std::string CallerLine() const;
};

// One row of the line tables: the instructions from address up to the next
// row's address come from file:line.
struct LineRow {
    std::uint32_t address = 0;
    std::uint32_t end = 0;
    std::string file;
    int line = 0;
};

class SourceMap {
public:
    // Reads the ELF's line tables; throws ImageError when the file cannot be
    // read, has no line tables, or its code is not the image's (a stale ELF
    // would name the wrong lines).
    static std::shared_ptr<const SourceMap> Load(const std::string& elf_path, const Image& image);

    ~SourceMap();
    SourceMap(const SourceMap&) = delete;
    SourceMap& operator=(const SourceMap&) = delete;

    const std::string& Path() const { return path_; }
    // The frames at an instruction's address (cached; the map is read-only otherwise).
    const SourceLocation& At(std::uint32_t address) const;
    // Every row with a line, by address; rows of line 0 (code of no line) left out.
    const std::vector<LineRow>& Rows() const { return rows_; }
    // The file of a row, as the build named it (a full path where the build gave one).
    const std::string& FullPath(const std::string& file) const;

private:
    SourceMap() = default;
    struct Dwarf;
    std::string path_;
    std::unique_ptr<Dwarf> dwarf_;
    std::vector<LineRow> rows_;
    std::map<std::string, std::string> full_paths_;
    mutable std::map<std::uint32_t, SourceLocation> cache_;
};

// The ELF the image build writes beside a flat image: linkinit.elf for linkinit.bin.
std::string ElfBeside(const std::string& bin_path);

}  // namespace emu
