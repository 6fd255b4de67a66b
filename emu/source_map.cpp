#include "emu/source_map.h"

#include <dwarf.h>
#include <elfutils/libdw.h>
#include <fcntl.h>
#include <gelf.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "emu/shared_library.h"
#include "sim/scenario/notation.h"

namespace emu {
namespace {

// elfutils' libdw and the libelf it brings, loaded the first time source
// lines are asked for: a run that shows none never loads them.
// clang-format off
#define LINKINIT_DW_FUNCTIONS(X)                                                                        \
    X(elf_version) X(elf_begin) X(elf_kind) X(elf_end) X(elf_nextscn) X(elf_getdata) X(gelf_getshdr)  \
    X(dwarf_begin) X(dwarf_end) X(dwarf_errmsg) X(dwarf_nextcu) X(dwarf_offdie) X(dwarf_getsrclines)   \
    X(dwarf_onesrcline) X(dwarf_lineendsequence) X(dwarf_lineaddr) X(dwarf_lineno) X(dwarf_linesrc)    \
    X(dwarf_getsrcfiles) X(dwarf_filesrc) X(dwarf_child) X(dwarf_siblingof) X(dwarf_tag)               \
    X(dwarf_haspc) X(dwarf_attr) X(dwarf_attr_integrate) X(dwarf_formstring) X(dwarf_formudata)
// clang-format on

struct DwFunctions {
#define LINKINIT_DW_MEMBER(name) decltype(&::name) name;
    LINKINIT_DW_FUNCTIONS(LINKINIT_DW_MEMBER)
#undef LINKINIT_DW_MEMBER
};

DwFunctions OpenDw() {
    std::string why;
    void* handle = OpenSharedLibrary({"libdw.so.1", "libdw.so"}, why);
    if (handle == nullptr)
        throw ImageError("source lines need elfutils' libdw, which cannot be loaded (" + why +
                         "); scripts/install-deps installs it");
    DwFunctions f{};
#define LINKINIT_DW_RESOLVE(name)                                                    \
    f.name = reinterpret_cast<decltype(f.name)>(SharedLibrarySymbol(handle, #name)); \
    if (f.name == nullptr) throw ImageError("elfutils' libdw has no " #name "; scripts/install-deps installs it");
    LINKINIT_DW_FUNCTIONS(LINKINIT_DW_RESOLVE)
#undef LINKINIT_DW_RESOLVE
    return f;  // the library stays loaded for the life of the process
}
#undef LINKINIT_DW_FUNCTIONS

// The functions, loaded on the first call; a failed load throws, and the next call tries again.
const DwFunctions& Dw() {
    static const DwFunctions functions = OpenDw();
    return functions;
}

// Paths as the build gave them are absolute; shown from the firmware's own
// folder on, so that traces are the same wherever the tree was built.
std::string ShortPath(const std::string& path) {
    const std::size_t at = path.rfind("/firmware/");
    return at == std::string::npos ? path : path.substr(at + 1);
}

const char* NameOf(Dwarf_Die* die) {
    Dwarf_Attribute attr;
    const char* name = Dw().dwarf_formstring(Dw().dwarf_attr_integrate(die, DW_AT_name, &attr));
    return name != nullptr ? name : "?";
}

// The functions and inlined calls whose code holds pc, outermost first,
// appended to chain; whether any was found.
bool Chain(Dwarf_Die* parent, Dwarf_Addr pc, std::vector<Dwarf_Die>& chain) {
    Dwarf_Die child;
    if (Dw().dwarf_child(parent, &child) != 0) return false;
    do {
        switch (Dw().dwarf_tag(&child)) {
            case DW_TAG_subprogram:
            case DW_TAG_inlined_subroutine:
                if (Dw().dwarf_haspc(&child, pc) == 1) {
                    chain.push_back(child);
                    Chain(&child, pc, chain);
                    return true;
                }
                break;
            case DW_TAG_lexical_block:
                if (Dw().dwarf_haspc(&child, pc) == 1) return Chain(&child, pc, chain);
                break;
            case DW_TAG_namespace:
            case DW_TAG_class_type:
            case DW_TAG_structure_type:
                if (Chain(&child, pc, chain)) return true;
                break;
            default:
                break;
        }
    } while (Dw().dwarf_siblingof(&child, &child) == 0);
    return false;
}

}  // namespace

struct SourceMap::Dwarf {
    int fd = -1;
    ::Dwarf* dw = nullptr;
    ~Dwarf() {
        if (dw != nullptr) Dw().dwarf_end(dw);
        if (fd >= 0) ::close(fd);
    }
};

SourceMap::~SourceMap() = default;

std::string ElfBeside(const std::string& bin_path) {
    return std::filesystem::path(bin_path).replace_extension(".elf").string();
}

std::string SourceLocation::Functions() const {
    std::string out;
    for (const SourceFrame& f : frames) out += (out.empty() ? "" : " > ") + f.function;
    return out.empty() ? "?" : out;
}

std::string SourceLocation::Line() const {
    if (frames.empty()) return "?";
    return frames.back().file + ":" + std::to_string(frames.back().line);
}

std::string SourceLocation::CallerLine() const {
    for (auto f = frames.rbegin(); f != frames.rend(); ++f)
        if (f->file.rfind("firmware/platform/", 0) != 0) return f->file + ":" + std::to_string(f->line);
    return "";
}

std::shared_ptr<const SourceMap> SourceMap::Load(const std::string& elf_path, const Image& image) {
    Dw();  // a missing library is named before anything is read
    std::shared_ptr<SourceMap> map(new SourceMap());
    map->path_ = elf_path;
    map->dwarf_ = std::make_unique<Dwarf>();
    Dwarf& d = *map->dwarf_;
    d.fd = ::open(elf_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (d.fd < 0)
        throw ImageError("cannot read " + elf_path + " (" + std::strerror(errno) +
                         "): the source lines come from the ELF the image build writes beside the flat image");

    // The ELF's loaded sections must be the image's bytes.
    Dw().elf_version(EV_CURRENT);
    Elf* elf = Dw().elf_begin(d.fd, ELF_C_READ, nullptr);
    if (elf == nullptr || Dw().elf_kind(elf) != ELF_K_ELF) {
        if (elf != nullptr) Dw().elf_end(elf);
        throw ImageError(elf_path + " is not an ELF file");
    }
    for (Elf_Scn* scn = Dw().elf_nextscn(elf, nullptr); scn != nullptr; scn = Dw().elf_nextscn(elf, scn)) {
        GElf_Shdr shdr;
        if (Dw().gelf_getshdr(scn, &shdr) == nullptr || shdr.sh_type != SHT_PROGBITS || !(shdr.sh_flags & SHF_ALLOC))
            continue;
        Elf_Data* data = Dw().elf_getdata(scn, nullptr);
        const bool inside = shdr.sh_addr >= image.load_address && shdr.sh_addr + shdr.sh_size <= image.End();
        if (data == nullptr || data->d_size != shdr.sh_size || !inside ||
            std::memcmp(data->d_buf, image.bytes.data() + (shdr.sh_addr - image.load_address), shdr.sh_size) != 0) {
            Dw().elf_end(elf);
            throw ImageError(elf_path + " does not hold the code of the image " + image.path + " (its bytes at " +
                             sim::scenario::Format("0x%llx", static_cast<unsigned long long>(shdr.sh_addr)) +
                             " differ): rebuild, or name the image the ELF was built with");
        }
    }
    Dw().elf_end(elf);

    d.dw = Dw().dwarf_begin(d.fd, DWARF_C_READ);
    if (d.dw == nullptr)
        throw ImageError(elf_path + " has no line tables (" + Dw().dwarf_errmsg(-1) + "): build the image with them");

    Dwarf_Off off = 0, next = 0;
    std::size_t header = 0;
    while (Dw().dwarf_nextcu(d.dw, off, &next, &header, nullptr, nullptr, nullptr) == 0) {
        Dwarf_Die cu;
        Dwarf_Lines* lines = nullptr;
        std::size_t count = 0;
        if (Dw().dwarf_offdie(d.dw, off + header, &cu) != nullptr && Dw().dwarf_getsrclines(&cu, &lines, &count) == 0) {
            for (std::size_t i = 0; i + 1 < count; ++i) {
                Dwarf_Line* l = Dw().dwarf_onesrcline(lines, i);
                Dwarf_Line* n = Dw().dwarf_onesrcline(lines, i + 1);
                Dwarf_Addr a = 0, b = 0;
                int line = 0;
                bool end = false;
                Dw().dwarf_lineendsequence(l, &end);
                if (end || Dw().dwarf_lineaddr(l, &a) != 0 || Dw().dwarf_lineaddr(n, &b) != 0 || b <= a) continue;
                if (Dw().dwarf_lineno(l, &line) != 0 || line == 0) continue;
                const char* src = Dw().dwarf_linesrc(l, nullptr, nullptr);
                if (src == nullptr) continue;
                const std::string file = ShortPath(src);
                map->full_paths_.emplace(file, src);
                map->rows_.push_back({static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b), file, line});
            }
        }
        off = next;
    }
    if (map->rows_.empty()) throw ImageError(elf_path + " has no line tables: build the image with them");
    std::stable_sort(map->rows_.begin(), map->rows_.end(),
                     [](const LineRow& x, const LineRow& y) { return x.address < y.address; });
    return map;
}

const std::string& SourceMap::FullPath(const std::string& file) const {
    const auto it = full_paths_.find(file);
    return it == full_paths_.end() ? file : it->second;
}

const SourceLocation& SourceMap::At(std::uint32_t address) const {
    if (const auto it = cache_.find(address); it != cache_.end()) return it->second;
    SourceLocation loc;
    loc.address = address;
    // The innermost line from the line tables.
    const auto row = std::upper_bound(rows_.begin(), rows_.end(), address,
                                      [](std::uint32_t a, const LineRow& r) { return a < r.address; });
    const LineRow* here = row != rows_.begin() && address < std::prev(row)->end ? &*std::prev(row) : nullptr;
    std::vector<Dwarf_Die> chain;
    Dwarf_Die cu;
    if (here != nullptr) {
        Dwarf_Off off = 0, next = 0;
        std::size_t header = 0;
        while (chain.empty() && Dw().dwarf_nextcu(dwarf_->dw, off, &next, &header, nullptr, nullptr, nullptr) == 0) {
            if (Dw().dwarf_offdie(dwarf_->dw, off + header, &cu) != nullptr && Dw().dwarf_haspc(&cu, address) == 1)
                Chain(&cu, address, chain);
            off = next;
        }
    }
    if (!chain.empty()) {
        Dwarf_Files* files = nullptr;
        Dw().dwarf_getsrcfiles(&cu, &files, nullptr);
        // The innermost frame runs the row's line; each inlined call names the line of its caller.
        std::string file = here->file;
        int line = here->line;
        for (auto die = chain.rbegin(); die != chain.rend(); ++die) {
            loc.frames.push_back({NameOf(&*die), file, line});
            if (Dw().dwarf_tag(&*die) != DW_TAG_inlined_subroutine) continue;
            Dwarf_Attribute attr;
            Dwarf_Word call_file = 0, call_line = 0;
            if (Dw().dwarf_formudata(Dw().dwarf_attr(&*die, DW_AT_call_line, &attr), &call_line) == 0)
                line = static_cast<int>(call_line);
            if (files != nullptr &&
                Dw().dwarf_formudata(Dw().dwarf_attr(&*die, DW_AT_call_file, &attr), &call_file) == 0)
                if (const char* f = Dw().dwarf_filesrc(files, call_file, nullptr, nullptr)) file = ShortPath(f);
        }
        std::reverse(loc.frames.begin(), loc.frames.end());
    }
    if (loc.frames.empty() && here != nullptr) loc.frames.push_back({"?", here->file, here->line});
    return cache_.emplace(address, std::move(loc)).first->second;
}

}  // namespace emu
