#include "sim/scenario/input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sstream>

namespace sim::scenario {
namespace {

const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISFIFO(mode)) return "a pipe";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

// Closes the descriptor it opened (never standard input).
class Descriptor {
public:
    explicit Descriptor(int fd, bool own) : fd_(fd), own_(own) {}
    ~Descriptor() {
        if (own_ && fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
    bool own_;
};

std::string Limit(std::size_t limit) {
    std::ostringstream m;
    if (limit % (1u << 20) == 0)
        m << limit / (1u << 20) << " MiB";
    else
        m << limit << " bytes";
    return m.str();
}

}  // namespace

std::string InputName(const std::string& path) { return path == "-" ? kStandardInputName : path; }

std::string ReadInput(const std::string& path, const std::string& what, std::size_t limit) {
    const std::string name = InputName(path);
    const bool standard = path == "-";
    // Standard input holds one input: a second "-" would read it empty.
    static std::atomic<bool> standard_read{false};
    if (standard && standard_read.exchange(true))
        throw InputError(name + ": standard input was read already for an earlier argument; give this " + what +
                         " as a file");
    // Non-blocking, so that opening a pipe with no writer cannot hang; a
    // regular file ignores the flag.
    Descriptor fd(standard ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC),
                  !standard);
    if (fd.get() < 0) throw InputError(name + ": cannot open the " + what + ": " + std::strerror(errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) throw InputError(name + ": cannot read the " + what + ": " + std::strerror(errno));
    // Standard input may be a pipe or a terminal; a named input must be a
    // regular file (a device can be endless, a directory has no content).
    if (!standard && !S_ISREG(st.st_mode))
        throw InputError(name + ": the " + what + " is " + KindOf(st.st_mode) + ", not a regular file");
    if (S_ISREG(st.st_mode) && static_cast<std::uintmax_t>(st.st_size) > limit)
        throw InputError(name + ": the " + what + " is larger than the limit of " + Limit(limit));
    std::string data;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            throw InputError(name + ": cannot read the " + what + ": " + std::strerror(errno));
        }
        if (data.size() + static_cast<std::size_t>(n) > limit)
            throw InputError(name + ": the " + what + " is larger than the limit of " + Limit(limit));
        data.append(buf, static_cast<std::size_t>(n));
    }
    return data;
}

std::string ReadTextInput(const std::string& path, const std::string& what, std::size_t limit) {
    std::string text = ReadInput(path, what, limit);
    CheckUtf8(text, InputName(path));
    return text;
}

void CheckUtf8(const std::string& text, const std::string& source) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t line = 1, line_start = 0;
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        std::size_t len = 0;
        std::uint32_t min = 0, cp = 0;
        if (c < 0x80) {
            len = 1;
            cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2, min = 0x80, cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3, min = 0x800, cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4, min = 0x10000, cp = c & 0x07;
        }
        bool ok = len > 0 && i + len <= n;
        for (std::size_t k = 1; ok && k < len; ++k) {
            ok = (p[i + k] & 0xC0) == 0x80;
            cp = cp << 6 | (p[i + k] & 0x3F);
        }
        ok = ok && cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF) && cp != 0;
        if (!ok) {
            std::ostringstream m;
            m << source << ':' << line << ": ";
            if (c == 0)
                m << "a NUL byte";
            else
                m << "byte 0x" << std::hex << static_cast<unsigned>(c) << std::dec << " is not valid UTF-8";
            m << " (column " << i - line_start + 1 << "); a text input must be UTF-8";
            throw InputError(m.str());
        }
        if (c == '\n') {
            ++line;
            line_start = i + 1;
        }
        i += len;
    }
}

}  // namespace sim::scenario
