#include "emu/image.h"

#include <charconv>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>

#include "sim/scenario/input.h"

namespace emu {
namespace {

std::string Hex(std::uint64_t v) {
    std::ostringstream s;
    s << "0x" << std::hex << v;
    return s.str();
}

struct Define {
    std::uint64_t value = 0;
    std::size_t line = 0;
};

// The #define lines of the generated header, name to value, read as every
// input is (a regular file, at most the input limit, UTF-8).
std::map<std::string, Define> ReadLayout(const std::string& header) {
    std::string text;
    try {
        text = sim::scenario::ReadTextInput(header, "image layout", 1u << 20);
    } catch (const sim::scenario::InputError& e) {
        throw ImageError(e.what());
    }
    static const std::regex define(R"(^#define\s+(LINKINIT_[A-Z_]+)\s+(0[xX][0-9a-fA-F]+|[0-9]+)[uU]?\s*$)");
    std::map<std::string, Define> values;
    std::istringstream in(text);
    std::string line;
    for (std::size_t n = 1; std::getline(in, line); ++n) {
        std::smatch m;
        if (line.size() > 1024 || !std::regex_match(line, m, define)) continue;
        const std::string digits = m[2].str();
        const bool hex = digits.size() > 1 && (digits[1] == 'x' || digits[1] == 'X');
        std::uint64_t v = 0;
        const char* first = digits.data() + (hex ? 2 : 0);
        const auto [end, ec] = std::from_chars(first, digits.data() + digits.size(), v, hex ? 16 : 10);
        if (ec != std::errc() || end != digits.data() + digits.size())
            throw ImageError(header + ":" + std::to_string(n) + ": " + m[1].str() + ": value " + digits +
                             " does not fit 32 bits");
        values[m[1]] = {v, n};
    }
    return values;
}

std::uint32_t Need(const std::map<std::string, Define>& layout, const std::string& name, const std::string& header) {
    const auto it = layout.find(name);
    if (it == layout.end()) throw ImageError(header + " does not define " + name);
    if (it->second.value > 0xFFFFFFFFu)
        throw ImageError(header + ":" + std::to_string(it->second.line) + ": " + name + ": value " +
                         Hex(it->second.value) + " does not fit 32 bits");
    return static_cast<std::uint32_t>(it->second.value);
}

}  // namespace

Image LoadImage(const std::string& bin_path) {
    namespace fs = std::filesystem;
    std::string bytes;
    std::error_code missing;
    if (!std::filesystem::exists(std::filesystem::symlink_status(bin_path, missing)))
        throw ImageError("cannot read the image " + bin_path + ": no such file");
    try {
        bytes = sim::scenario::ReadInput(bin_path, "image");
    } catch (const sim::scenario::InputError& e) {
        throw ImageError(e.what());
    }
    Image image;
    image.path = bin_path;
    image.bytes.assign(bytes.begin(), bytes.end());
    if (image.bytes.empty()) throw ImageError("the image " + bin_path + " is empty");

    const std::string header = (fs::path(bin_path).parent_path() / "linkinit_image.h").string();
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(header, ec)))
        throw ImageError("no linkinit_image.h beside " + bin_path +
                         ": the image build writes it next to linkinit.bin, and without it the image's link address "
                         "is unknown");
    const auto layout = ReadLayout(header);
    image.load_address = Need(layout, "LINKINIT_FLASH_BASE", header);
    image.entry = Need(layout, "LINKINIT_ENTRY_ADDRESS", header);
    image.ram_address = Need(layout, "LINKINIT_BSS_ADDRESS", header);
    image.ram_size = Need(layout, "LINKINIT_BSS_SIZE", header);
    const std::uint32_t size = Need(layout, "LINKINIT_IMAGE_SIZE", header);
    if (size != image.bytes.size())
        throw ImageError(bin_path + " holds " + std::to_string(image.bytes.size()) + " bytes but " + header + " says " +
                         std::to_string(size) + ": the two come from different builds");
    if (image.End() > 0x100000000ull)
        throw ImageError(bin_path + " does not fit below 4 GiB at " + Hex(image.load_address));
    if (image.entry < image.load_address || image.entry >= image.End())
        throw ImageError("the entry " + Hex(image.entry) + " lies outside the image " + bin_path);
    // Older layouts lack it: the requests are then inferred from the results, which misses a repeat.
    if (layout.count("LINKINIT_RECORD_REQUEST_ADDRESS") != 0) {
        image.record_request = Need(layout, "LINKINIT_RECORD_REQUEST_ADDRESS", header);
        if (*image.record_request < image.load_address || *image.record_request >= image.End())
            throw ImageError(header + ": LINKINIT_RECORD_REQUEST_ADDRESS " + Hex(*image.record_request) +
                             " lies outside the image " + bin_path);
    }
    if (static_cast<std::uint64_t>(image.ram_address) + image.ram_size > 0x100000000ull)
        throw ImageError(header + ": the writable table does not fit below 4 GiB");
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
