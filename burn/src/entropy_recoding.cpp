#include "entropy_recoding.h"

#include "base/picture.h"
#include "jpeg_codec.h"

namespace burn {
namespace {

constexpr int kComponents = 3;
constexpr int kFastBits = 9;
constexpr int kLongestCode = 16;
using base::jpeg::kMarker;
constexpr int kZeroRun = 0xF0;  // sixteen zeros in a row

constexpr std::uint64_t kLowBits = 0x0101010101010101;
constexpr std::uint64_t kHighBits = 0x8080808080808080;

// Whether one of the eight bytes of `word` is 0xFF.
bool has_marker_byte(std::uint64_t word) {
    return ((~word - kLowBits) & word & kHighBits) != 0;
}

std::uint64_t load_big_endian(const std::uint8_t* bytes) {
    std::uint64_t word = 0;
    for (int i = 0; i < 8; ++i) word = word << 8 | bytes[i];
    return word;
}

// The bits of entropy-coded data, most significant first, with the 0 byte
// after each 0xFF taken out. Past the end (or at a marker) it gives 0-bits
// and notes that it did.
class BitReader {
  public:
    explicit BitReader(std::span<const std::uint8_t> data)
        : next_(data.data()), end_(data.data() + data.size()) {}

    // Enough bits for a code and its extra bits.
    void ensure() {
        if (count_ < 32) fill();
    }
    std::uint32_t peek(int bits) const { return std::uint32_t(buffer_ >> (64 - bits)); }
    void skip(int bits) {
        buffer_ <<= bits;
        count_ -= bits;
    }
    std::uint32_t take(int bits) {
        if (bits == 0) return 0;
        const std::uint32_t value = peek(bits);
        skip(bits);
        return value;
    }
    // Whether bits past the end were taken.
    bool overran() const { return count_ < 8 * padding_; }

  private:
    // Whole bytes while they fit, eight at a time where none is 0xFF.
    void fill() {
        if (end_ - next_ >= 8) {
            const std::uint64_t word = load_big_endian(next_);
            if (!has_marker_byte(word)) {
                const int bytes = (63 - count_) / 8;
                buffer_ |= (word >> count_) & ~(~std::uint64_t{0} >> (count_ + 8 * bytes));
                next_ += bytes;
                count_ += 8 * bytes;
                return;
            }
        }
        while (count_ <= 56) {
            std::uint64_t byte = 0;
            if (next_ < end_ && !(*next_ == kMarker && (next_ + 1 == end_ || next_[1] != 0))) {
                byte = *next_;
                next_ += byte == kMarker ? 2 : 1;
            } else {
                ++padding_;
            }
            buffer_ |= byte << (56 - count_);
            count_ += 8;
        }
    }

    const std::uint8_t* next_;
    const std::uint8_t* end_;
    std::uint64_t buffer_ = 0;  // the next count_ bits, from the top
    int count_ = 0;
    int padding_ = 0;
};

// Huffman decoding of one table: the codes of up to kFastBits bits by one
// look-up of the next kFastBits bits, longer ones by their length (T.81, F.2.2.3).
class DecodingTable {
  public:
    explicit DecodingTable(const HuffmanCode& table) : symbols_(table.symbols) {
        fast_.fill(0);
        longest_.fill(-1);
        std::int32_t code = 0;
        std::size_t index = 0;
        for (int length = 1; length <= kLongestCode; ++length) {
            const int count = table.lengths[std::size_t(length - 1)];
            offset_[std::size_t(length)] = std::int32_t(index) - code;
            for (int i = 0; i < count && index < symbols_.size(); ++i, ++index, ++code) {
                if (length > kFastBits) continue;
                const int free_bits = kFastBits - length;
                for (int fill = 0; fill < 1 << free_bits; ++fill)
                    fast_[std::size_t(code << free_bits | fill)] =
                        std::uint16_t(length << 8 | symbols_[index]);
            }
            if (count > 0) longest_[std::size_t(length)] = code - 1;
            code <<= 1;
        }
    }

    // The next symbol; the reader holds at least kLongestCode bits.
    int decode(BitReader& bits) const {
        const std::uint16_t entry = fast_[bits.peek(kFastBits)];
        if (entry != 0) {
            bits.skip(entry >> 8);
            return entry & 0xFF;
        }
        for (int length = kFastBits + 1; length <= kLongestCode; ++length) {
            const auto code = std::int32_t(bits.peek(length));
            if (code <= longest_[std::size_t(length)]) {
                bits.skip(length);
                return symbols_[std::size_t(code + offset_[std::size_t(length)])];
            }
        }
        throw JpegError("a coded stripe holds a code its table lacks");
    }

  private:
    std::vector<std::uint8_t> symbols_;
    std::array<std::uint16_t, 1 << kFastBits> fast_{};      // length << 8 | symbol; 0: longer code
    std::array<std::int32_t, kLongestCode + 1> longest_{};  // last code of each length, -1: none
    std::array<std::int32_t, kLongestCode + 1> offset_{};   // code + offset: index of its symbol
};

struct DecodingTables {
    explicit DecodingTables(const ScanTables& tables)
        : dc{DecodingTable(tables.dc[0]), DecodingTable(tables.dc[1])},
          ac{DecodingTable(tables.ac[0]), DecodingTable(tables.ac[1])} {}
    std::array<DecodingTable, 2> dc;
    std::array<DecodingTable, 2> ac;
};

enum class Coefficient { dc, ac };

// Calls on_symbol(kind, table, symbol, extra_bits, extra_bit_count) for
// each symbol of `blocks` MCUs of three blocks each, in order.
template <typename OnSymbol>
void walk_scan(std::span<const std::uint8_t> data, std::size_t blocks, const DecodingTables& tables,
               OnSymbol&& on_symbol) {
    BitReader bits(data);
    for (std::size_t block = 0; block < blocks; ++block) {
        for (int component = 0; component < kComponents; ++component) {
            const std::size_t table = component == 0 ? 0 : 1;
            bits.ensure();
            const int size = tables.dc[table].decode(bits);
            on_symbol(Coefficient::dc, table, size, bits.take(size & 15), size & 15);
            for (int k = 1; k < 64;) {
                bits.ensure();
                const int symbol = tables.ac[table].decode(bits);
                const int extra = symbol & 15;
                on_symbol(Coefficient::ac, table, symbol, bits.take(extra), extra);
                if (extra != 0) {
                    k += (symbol >> 4) + 1;
                } else if (symbol == kZeroRun) {
                    k += 16;
                } else {
                    break;  // end of block
                }
            }
        }
    }
    if (bits.overran()) throw JpegError("a coded stripe ends early");
}

// The code of each symbol (T.81, Annex C); length 0 for none.
struct EncodingTable {
    explicit EncodingTable(const HuffmanCode& table) {
        std::uint32_t code = 0;
        std::size_t index = 0;
        for (int length = 1; length <= kLongestCode; ++length) {
            for (int i = 0; i < table.lengths[std::size_t(length - 1)]; ++i, ++code) {
                if (index == table.symbols.size()) break;
                const std::uint8_t symbol = table.symbols[index++];
                codes[symbol] = std::uint16_t(code);
                lengths[symbol] = std::uint8_t(length);
            }
            code <<= 1;
        }
    }
    std::array<std::uint16_t, 256> codes{};
    std::array<std::uint8_t, 256> lengths{};
};

// Entropy-coded bytes from bits, most significant first, with a 0 byte
// after each 0xFF.
class BitWriter {
  public:
    explicit BitWriter(std::size_t expected_bytes) : bytes_(expected_bytes + kSlack) {}

    // Up to 32 bits.
    void put(std::uint32_t bits, int count) {
        buffer_ = buffer_ << count | bits;
        count_ += count;
        if (count_ >= 32) write_word();
    }
    // Fills the last byte with 1-bits.
    std::vector<std::uint8_t> finish() {
        if (count_ % 8 != 0) put((1u << (8 - count_ % 8)) - 1, 8 - count_ % 8);
        while (count_ > 0) {
            count_ -= 8;
            write_byte(std::uint8_t(buffer_ >> count_));
        }
        bytes_.resize(used_);
        return std::move(bytes_);
    }

  private:
    static constexpr std::size_t kSlack = 64;

    void write_word() {
        count_ -= 32;
        const auto word = std::uint32_t(buffer_ >> count_);
        if (bytes_.size() - used_ < 8) bytes_.resize(bytes_.size() * 2);
        if (!has_marker_byte(word)) {
            for (int shift = 24; shift >= 0; shift -= 8)
                bytes_[used_++] = std::uint8_t(word >> shift);
            return;
        }
        for (int shift = 24; shift >= 0; shift -= 8) write_byte(std::uint8_t(word >> shift));
    }
    void write_byte(std::uint8_t byte) {
        if (bytes_.size() - used_ < 2) bytes_.resize(bytes_.size() * 2);
        bytes_[used_++] = byte;
        if (byte == kMarker) bytes_[used_++] = 0;
    }

    std::vector<std::uint8_t> bytes_;
    std::size_t used_ = 0;
    std::uint64_t buffer_ = 0;  // the last count_ bits not yet written, from the bottom
    int count_ = 0;
};

}  // namespace

void count_scan_symbols(std::span<const std::uint8_t> data, std::size_t blocks,
                        const ScanTables& tables, ScanCounts& counts) {
    walk_scan(data, blocks, DecodingTables(tables),
              [&](Coefficient kind, std::size_t table, int symbol, std::uint32_t, int) {
                  ++(kind == Coefficient::dc ? counts.dc : counts.ac)[table][std::size_t(symbol)];
              });
}

std::vector<std::uint8_t> recode_scan(std::span<const std::uint8_t> data, std::size_t blocks,
                                      const ScanTables& from, const ScanTables& to) {
    const std::array<EncodingTable, 2> dc = {EncodingTable(to.dc[0]), EncodingTable(to.dc[1])};
    const std::array<EncodingTable, 2> ac = {EncodingTable(to.ac[0]), EncodingTable(to.ac[1])};
    BitWriter out(data.size());
    walk_scan(
        data, blocks, DecodingTables(from),
        [&](Coefficient kind, std::size_t table, int symbol, std::uint32_t extra, int extra_bits) {
            const EncodingTable& code = (kind == Coefficient::dc ? dc : ac)[table];
            const int length = code.lengths[std::size_t(symbol)];
            if (length == 0) throw JpegError("a symbol without a code in the new table");
            out.put(code.codes[std::size_t(symbol)], length);
            out.put(extra, extra_bits);
        });
    return out.finish();
}

}  // namespace burn
