#include "sim/core/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <streambuf>
#include <vector>

namespace sim::core {
namespace {

// A stream buffer over a descriptor that remembers the first write error.
class DescriptorBuffer : public std::streambuf {
public:
    explicit DescriptorBuffer(int fd) : fd_(fd), buf_(1 << 16) { setp(buf_.data(), buf_.data() + buf_.size()); }
    ~DescriptorBuffer() override = default;
    int error() const { return error_; }
    bool Drain() {
        const bool ok = Write(pbase(), static_cast<std::size_t>(pptr() - pbase()));
        setp(buf_.data(), buf_.data() + buf_.size());
        return ok;
    }

protected:
    int_type overflow(int_type c) override {
        if (!Drain()) return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override { return Drain() ? 0 : -1; }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        if (n >= static_cast<std::streamsize>(buf_.size()))
            return Drain() && Write(s, static_cast<std::size_t>(n)) ? n : 0;
        return std::streambuf::xsputn(s, n);
    }

private:
    bool Write(const char* p, std::size_t n) {
        if (error_ != 0) return false;
        while (n > 0) {
            const ssize_t w = ::write(fd_, p, n);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                error_ = w < 0 ? errno : EIO;
                return false;
            }
            p += w;
            n -= static_cast<std::size_t>(w);
        }
        return true;
    }

    int fd_;
    std::vector<char> buf_;
    int error_ = 0;
};

std::string Folder(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// "cannot write FILE: No space left on device", as a shell would say it; step: what failed, when more
// than the write itself ("cannot replace it").
std::string Failure(const std::string& name, const char* step, int err) {
    return "cannot write " + name + ": " + (step[0] != '\0' ? std::string(step) + ": " : "") + std::strerror(err);
}

}  // namespace

struct OutputFile::State {
    int fd = -1;
    bool own = false;       // the descriptor is ours to close
    std::string temporary;  // empty when streaming
    std::string target;
    mode_t mode = 0;
    std::unique_ptr<DescriptorBuffer> buffer;
    std::unique_ptr<std::ostream> out;
    bool committed = false;
};

OutputFile::OutputFile(const std::string& path)
    : state_(std::make_unique<State>()), name_(path == "-" ? "<stdout>" : path) {
    State& s = *state_;
    if (path.empty()) throw OutputError("an output file needs a name");
    if (path == "-") {
        s.fd = STDOUT_FILENO;
    } else {
        // A name that is a link writes the file it points at (a dangling link creates that file), so the link stays.
        std::string target = path;
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            char resolved[PATH_MAX];
            const ssize_t n = ::readlink(path.c_str(), resolved, sizeof resolved - 1);
            if (n > 0) {
                resolved[n] = '\0';
                target = resolved[0] == '/' ? std::string(resolved) : Folder(path) + "/" + resolved;
            }
        }
        const bool exists = ::stat(target.c_str(), &st) == 0;
        if (exists && S_ISDIR(st.st_mode)) throw OutputError("cannot write " + name_ + ": it is a directory");
        if (exists && !S_ISREG(st.st_mode)) {
            // A device or a pipe takes the bytes as they come: there is nothing to keep intact.
            s.fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
            if (s.fd < 0) throw OutputError(Failure(name_, "cannot open it", errno));
            s.own = true;
        } else {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            s.mode = exists ? (st.st_mode & 07777) : (0666 & ~mask);
            s.target = target;
            std::string pattern = Folder(target) + "/." + target.substr(target.rfind('/') + 1) + ".tmp-XXXXXX";
            s.fd = ::mkostemp(pattern.data(), O_CLOEXEC);
            if (s.fd < 0) throw OutputError(Failure(name_, "cannot create a temporary file beside it", errno));
            s.own = true;
            s.temporary = pattern;
        }
    }
    s.buffer = std::make_unique<DescriptorBuffer>(s.fd);
    s.out = std::make_unique<std::ostream>(s.buffer.get());
}

OutputFile::~OutputFile() {
    State& s = *state_;
    if (!s.committed && !s.temporary.empty()) ::unlink(s.temporary.c_str());
    if (s.own && s.fd >= 0) ::close(s.fd);
}

std::ostream& OutputFile::stream() { return *state_->out; }

void OutputFile::Commit() {
    State& s = *state_;
    s.out->flush();
    if (!s.buffer->Drain() || !*s.out)
        throw OutputError(Failure(name_, "", s.buffer->error() != 0 ? s.buffer->error() : EIO));
    if (s.temporary.empty()) {
        s.committed = true;
        return;
    }
    if (::fchmod(s.fd, s.mode) != 0) throw OutputError(Failure(name_, "cannot set its permissions", errno));
    if (::fsync(s.fd) != 0) throw OutputError(Failure(name_, "", errno));
    const int fd = s.fd;
    s.fd = -1;
    if (::close(fd) != 0) throw OutputError(Failure(name_, "", errno));
    if (::rename(s.temporary.c_str(), s.target.c_str()) != 0)
        throw OutputError(Failure(name_, "cannot replace it", errno));
    s.committed = true;
    // The rename itself reaches the disk with the folder.
    const int dir = ::open(Folder(s.target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

void WriteOutputFile(const std::string& path, std::string_view bytes) {
    OutputFile out(path);
    out.stream().write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.Commit();
}

}  // namespace sim::core
