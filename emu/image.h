// The flat firmware image as the emulator loads it: its bytes and where the
// build linked it (flash address, entry, the RAM of its one writable table).
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace emu {

// An image that cannot be loaded: missing file, no layout, inconsistent layout.
class ImageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Image {
    std::string path;                 // for messages; may be empty for images built in code
    std::vector<std::uint8_t> bytes;  // text and rodata, executed in place
    std::uint32_t load_address = 0;   // where bytes[0] lives
    std::uint32_t entry = 0;          // LinkInitEntry
    std::uint32_t ram_address = 0;    // the writable table (.bss)
    std::uint32_t ram_size = 0;
    // Where the module's request recording function starts, if the layout
    // says: the engine hears each request there (repeats too).
    std::optional<std::uint32_t> record_request;

    std::uint64_t End() const { return static_cast<std::uint64_t>(load_address) + bytes.size(); }
};

// Loads a flat image. Its layout comes from the linkinit_image.h that the
// image build writes beside linkinit.bin; without one the image cannot be
// placed and ImageError is thrown.
Image LoadImage(const std::string& bin_path);

// The image of this build (the one `ninja image` wrote); ImageError when this
// build has none.
Image BuiltImage();
// Its path, empty when this build has no image.
std::string BuiltImagePath();

}  // namespace emu
