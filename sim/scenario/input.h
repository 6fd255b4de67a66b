// Every file linksim reads comes in through here: a regular file or "-" for
// standard input, at most a size limit, and for text valid UTF-8.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace sim::scenario {

// Input that linksim refuses before anything runs (exit status 2). The
// message names the file, and the line and key where there is one.
class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The largest input read, text or binary.
constexpr std::size_t kInputLimit = 16u << 20;

// What "-" is called in messages.
constexpr const char* kStandardInputName = "<stdin>";

// The whole content of path ("-": standard input). what names the input in
// messages ("scenario file", "block file"). Throws InputError for anything
// but a regular file or standard input, a read error, or more than limit bytes,
// and for standard input asked for a second time in this process.
std::string ReadInput(const std::string& path, const std::string& what, std::size_t limit = kInputLimit);

// The same for text: also refuses invalid UTF-8 and NUL bytes, naming the line.
std::string ReadTextInput(const std::string& path, const std::string& what, std::size_t limit = kInputLimit);

// Throws InputError naming source and the line of the first byte that is not
// valid UTF-8 (overlong forms, surrogates and values above U+10FFFF included), or of a NUL byte.
void CheckUtf8(const std::string& text, const std::string& source);

// The name messages use for path.
std::string InputName(const std::string& path);

}  // namespace sim::scenario
