// linksim: run the linkinit firmware module against simulated platforms.
#include <string>

#include "cli/commands.h"
#include "cli/image_digest.h"
#include "emu/image.h"

namespace {

std::string VersionText() {
    // CLI11 ends the text with a newline.
    std::string s = std::string("linksim ") + LINKSIM_VERSION + "\n";
    const std::string image = emu::BuiltImagePath();
    if (image.empty() || std::string(LINKSIM_IMAGE_SHA256).empty()) return s + "image: none in this build";
    return s + "image: " + image + "\nimage sha256: " + LINKSIM_IMAGE_SHA256;
}

}  // namespace

int main(int argc, char** argv) { return linksim::Main(argc, argv, VersionText()); }
