// Every file linksim writes goes out through here. A regular file is written
// to a temporary file beside it and renamed over it only once complete and
// flushed to disk: on any failure the old file is intact and no partial file
// remains. "-" (standard output), character devices and pipes are streamed.
#pragma once

#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace sim::core {

// An output that could not be written. The message names the file.
class OutputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An output being written. stream() takes the bytes; Commit() makes them the
// file's content. Destroyed without Commit() (an exception, a failed check
// of the content), it leaves the target as it was.
class OutputFile {
public:
    // Throws OutputError when the output cannot be started (a directory, a
    // folder that cannot hold the temporary file).
    explicit OutputFile(const std::string& path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    std::ostream& stream();
    // Flushes, syncs and renames over the target. Throws OutputError naming
    // the file when any step failed (nothing of the output is kept then).
    void Commit();
    // The name messages use.
    const std::string& name() const { return name_; }

private:
    struct State;
    std::unique_ptr<State> state_;
    std::string name_;
};

// The whole of bytes as the content of path (see OutputFile).
void WriteOutputFile(const std::string& path, std::string_view bytes);

}  // namespace sim::core
