#pragma once
// The opened file a decoder reads, and what a decoder gives back.

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QSize>
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "base/outcome.h"

// A dropped file, opened once (never again by its name) and read whole only
// by a decoder that asks for it.
class PictureFile {
  public:
    PictureFile(QFile& device, const std::filesystem::path& path, const QByteArray& head)
        : device_(device), path_(path), head_(head) {}

    QFile& device() { return device_; }
    // For the metadata library, which reads the file by its name.
    const std::filesystem::path& path() const { return path_; }
    // The first bytes, which the format was recognised by.
    std::span<const std::uint8_t> head() const { return as_span(head_); }
    std::uint64_t size() const { return std::uint64_t(std::max<qint64>(device_.size(), 0)); }
    // The whole file, read on the first call.
    std::span<const std::uint8_t> whole() {
        if (whole_.isNull()) {
            device_.seek(0);
            whole_ = device_.readAll();
        }
        return as_span(whole_);
    }
    const QByteArray& whole_bytes() {
        whole();
        return whole_;
    }

    static std::span<const std::uint8_t> as_span(const QByteArray& bytes) {
        return {reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                static_cast<std::size_t>(bytes.size())};
    }

  private:
    QFile& device_;
    const std::filesystem::path& path_;
    const QByteArray& head_;
    QByteArray whole_;
};

// What a decoder made: the upright preview, fitted into its box, and the
// upright size of the picture it was made from. A null picture means the
// decoder found nothing it could show; the embedded previews come next, and
// without one `why_not` is the reason (when it has one).
struct Preview {
    QImage picture;
    QSize full_size;
    std::optional<base::Failure> why_not;
};
