#pragma once
// A file that appears under its name only when complete: written to a
// temporary file in the same folder, then renamed over the target. Until
// then an earlier file of that name stays as it was.

#include <cstdio>
#include <filesystem>

namespace render {

class OutputFile {
  public:
    // Creates the temporary file beside `target`. Throws std::system_error.
    explicit OutputFile(std::filesystem::path target);
    // Removes the temporary file unless `commit` succeeded.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    std::FILE* stream() const { return stream_; }
    // Closes the temporary file and renames it over the target.
    // Throws std::system_error.
    void commit();

  private:
    std::filesystem::path target_;
    std::filesystem::path temporary_;
    std::FILE* stream_ = nullptr;
    bool committed_ = false;
};

}  // namespace render
