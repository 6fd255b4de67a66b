/*
 * Loads a flat image and the header written beside it, and refuses the pair unless they agree.
 * ReadLayout collects the numeric defines, Need picks out each required one as a 32-bit value, and
 * LoadImage checks the size, entry and address ranges before returning the Image. BuiltImage does
 * the same for the path compiled into this build.
 */
#include "emu/image.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>

namespace emu {
namespace {

std::string Hex(std::uint64_t v) {
    std::ostringstream s;
    s << "0x" << std::hex << v;
    return s.str();
}

// The #define lines of the generated header, name to value.
std::map<std::string, std::uint64_t> ReadLayout(const std::filesystem::path& header) {
    std::ifstream in(header);
    if (!in) throw ImageError("cannot read " + header.string());
    // Accepts just a plain decimal or hex number with an optional u suffix. Other lines are
    // skipped without an error, so a define written as an expression later shows up in Need as not
    // defined.
    static const std::regex define(R"(^#define\s+(LINKINIT_[A-Z_]+)\s+(0[xX][0-9a-fA-F]+|[0-9]+)[uU]?\s*$)");
    std::map<std::string, std::uint64_t> values;
    std::string line;
    while (std::getline(in, line)) {
        std::smatch m;
        // Base 0 lets the 0x prefix choose hex. A name defined twice keeps its last value.
        if (std::regex_match(line, m, define)) values[m[1]] = std::stoull(m[2], nullptr, 0);
    }
    return values;
}

std::uint32_t Need(const std::map<std::string, std::uint64_t>& layout, const std::string& name,
                   const std::filesystem::path& header) {
    const auto it = layout.find(name);
    if (it == layout.end()) throw ImageError(header.string() + " does not define " + name);
    // Tested before the cast, which would turn 0x100000000 into 0.
    if (it->second > 0xFFFFFFFFu) throw ImageError(header.string() + ": " + name + " does not fit 32 bits");
    return static_cast<std::uint32_t>(it->second);
}

}  // namespace

Image LoadImage(const std::string& bin_path) {
    namespace fs = std::filesystem;
    std::ifstream in(bin_path, std::ios::binary);
    if (!in) throw ImageError("cannot read the image " + bin_path);
    Image image;
    image.path = bin_path;
    image.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (image.bytes.empty()) throw ImageError("the image " + bin_path + " is empty");

    const fs::path header = fs::path(bin_path).parent_path() / "linkinit_image.h";
    if (!fs::exists(header))
        throw ImageError("no linkinit_image.h beside " + bin_path +
                         ": the image build writes it next to linkinit.bin, and without it the image's link address "
                         "is unknown");
    const auto layout = ReadLayout(header);
    image.load_address = Need(layout, "LINKINIT_FLASH_BASE", header);
    image.entry = Need(layout, "LINKINIT_ENTRY_ADDRESS", header);
    image.ram_address = Need(layout, "LINKINIT_BSS_ADDRESS", header);
    image.ram_size = Need(layout, "LINKINIT_BSS_SIZE", header);
    const std::uint32_t size = Need(layout, "LINKINIT_IMAGE_SIZE", header);
    // Catches a stale header, whose addresses would belong to another link of the code.
    if (size != image.bytes.size())
        throw ImageError(bin_path + " holds " + std::to_string(image.bytes.size()) + " bytes but " + header.string() +
                         " says " + std::to_string(size) + ": the two come from different builds");
    // End is one past the last byte, in 64 bits: 0x1000 bytes at 0xFFFFF000 end exactly at 4 GiB
    // and are accepted, one more byte is not.
    if (image.End() > 0x100000000ull) throw ImageError(bin_path + " does not fit below 4 GiB at " + Hex(image.load_address));
    if (image.entry < image.load_address || image.entry >= image.End())
        throw ImageError("the entry " + Hex(image.entry) + " lies outside the image " + bin_path);
    // Widened before adding: in 32 bits, 0xFFFFFFF0 + 0x20 would wrap to 0x10 and pass.
    if (static_cast<std::uint64_t>(image.ram_address) + image.ram_size > 0x100000000ull)
        throw ImageError(header.string() + ": the writable table does not fit below 4 GiB");
    return image;
}

std::string BuiltImagePath() {
#ifdef LINKINIT_IMAGE_BIN
    return LINKINIT_IMAGE_BIN;
#else
    return {};
#endif
}

Image BuiltImage() {
    const std::string path = BuiltImagePath();
    if (path.empty()) throw ImageError("this build has no image (LINKINIT_BUILD_IMAGE is off); name one with --image");
    return LoadImage(path);
}

}  // namespace emu
