/*
 * Gives a test its own folder on disk and moves whole files between disk and memory as raw bytes.
 * The byte-vector forms of reading and writing go through the string forms, so opening and error
 * checks sit in one place. A folder or file that cannot be opened raises an exception, while
 * errors during removal are dropped.
 */
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "test_support.h"

namespace test_support {

ScratchFolder::ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "exif-test-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer; afterwards
    // pattern holds the name of the folder it created.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
    // The overloads taking an error code report failures through it, so a folder already gone does
    // not make the destructor throw.
    std::error_code ignored;
    // A test may have taken the write bit away; give it back so all can go.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> ScratchFolder::names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no specified order, so sorting lets tests compare against a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

std::filesystem::path write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
    return path;
}

std::filesystem::path write_file(const std::filesystem::path& path, const Bytes& bytes) {
    return write_file(path,
                      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    // The empty braces build the end-of-stream iterator, so the copy runs to the end of the file
    // and keeps NUL bytes.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

Bytes read_bytes(const std::filesystem::path& path) {
    const std::string bytes = read_file(path);
    return Bytes(bytes.begin(), bytes.end());
}

}  // namespace test_support
