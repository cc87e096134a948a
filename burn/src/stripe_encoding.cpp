/*
 * Encodes a picture as horizontal stripes on several threads, in two passes with a meeting point
 * between them. The first pass drafts the stripes and counts their symbols; once its threads have
 * ended, the counts are summed, the tables made and the header written. The second pass codes the
 * drafts with those tables and hands them to the writer in picture order, whatever order they are
 * ready in. A failure in either pass stops the other threads and reaches the caller.
 */
#include "stripe_encoding.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "stripe_coder.h"

namespace burn {
namespace {

constexpr int kBlockSize = 8;
constexpr int kStripeBlockRows = 32;
constexpr int kLargestRestartInterval = 65535;  // MCUs; the DRI segment has 16 bits

int blocks_across(int width) {
    return (width + kBlockSize - 1) / kBlockSize;
}

// Runs `work(index)` on `threads` threads, index 0 on the calling one, and
// throws the first failure once all have ended. A failure sets `stop`, so
// that the others can end early.
void on_threads(unsigned threads, std::atomic<bool>& stop,
                const std::function<void(unsigned)>& work) {
    std::mutex mutex;
    std::exception_ptr failure;
    const auto run = [&](unsigned index) {
        try {
            work(index);
        } catch (...) {
            const std::lock_guard lock(mutex);
            if (!failure) failure = std::current_exception();
            stop = true;
        }
    };
    {
        // Leaving this block joins the threads, so failure is read below without the lock.
        std::vector<std::jthread> others;
        for (unsigned i = 1; i < threads; ++i) others.emplace_back(run, i);
        run(0);
    }
    if (failure) std::rethrow_exception(failure);
}

class StripeEncoding {
  public:
    // threads_ and rows_ are declared before the members computed from them, an order to keep. A
    // height of 1000 in stripes of 256 rows makes (1000 + 255) / 256 = 4 stripes, the last of 232
    // rows.
    StripeEncoding(const StripedPicture& picture, JpegWriter& writer, unsigned threads)
        : picture_(picture),
          writer_(writer),
          threads_(std::max(1u, threads)),
          rows_(stripe_rows(picture.width)),
          stripes_((picture.height + rows_ - 1) / rows_),
          drafts_(std::size_t(stripes_)),
          counts_(threads_),
          coded_(std::size_t(stripes_)) {
        for (unsigned i = 0; i < threads_; ++i) coders_.push_back(std::make_unique<StripeCoder>());
    }

    void run() {
        on_threads(threads_, stop_, [&](unsigned thread) { draft_stripes(thread); });
        for (unsigned i = 1; i < threads_; ++i) counts_[0].add(counts_[i]);
        tables_ = optimal_scan_tables(counts_[0]);
        writer_.write_header(picture_.width, picture_.height, picture_.icc_profile, tables_,
                             blocks_across(picture_.width) * (rows_ / kBlockSize));
        on_threads(threads_, stop_, [&](unsigned thread) { code_stripes(thread); });
        if (written_ != stripes_) throw std::logic_error("stripes left unwritten");
        writer_.finish();
    }

  private:
    // First pass: the rows of each stripe, one stripe at a time from the
    // source, then captioned, drafted and counted beside the other threads.
    void draft_stripes(unsigned thread) {
        const std::size_t row_bytes = std::size_t(picture_.width) * 3;
        std::vector<std::uint8_t> buffer(picture_.rows_need_buffer ? row_bytes * std::size_t(rows_)
                                                                   : 0);
        for (;;) {
            int stripe = 0;
            int first_row = 0;
            int count = 0;
            std::uint8_t* rows = nullptr;
            {
                // The lock covers the read as well as the claim, so the source is asked for its
                // rows from top to bottom and by one thread at a time.
                const std::lock_guard lock(mutex_);
                if (stop_ || next_ == stripes_) return;
                stripe = next_++;
                first_row = stripe * rows_;
                count = std::min(rows_, picture_.height - first_row);
                rows = picture_.rows(first_row, count, buffer.data());
            }
            for (int i = 0; i < count; ++i)
                typeset::composite_caption_row(*picture_.caption, first_row + i,
                                               rows + row_bytes * std::size_t(i));
            StripeCoder& coder = *coders_[thread];
            // drafts_ is never resized and a stripe belongs to one thread, so this store needs no
            // lock.
            drafts_[std::size_t(stripe)] = coder.draft(rows, picture_.width, count);
            coder.count(drafts_[std::size_t(stripe)], counts_[thread]);
        }
    }

    // Second pass: each stripe coded with the tables; whichever thread
    // finds the next stripe in order coded writes it, and any after it.
    void code_stripes(unsigned thread) {
        for (;;) {
            int stripe = 0;
            {
                const std::lock_guard lock(mutex_);
                if (stop_ || next_coded_ == stripes_) return;
                stripe = next_coded_++;
            }
            std::vector<std::uint8_t> data =
                coders_[thread]->recode(drafts_[std::size_t(stripe)], tables_);
            drafts_[std::size_t(stripe)] = {};
            std::unique_lock lock(mutex_);
            coded_[std::size_t(stripe)] = std::move(data);
            // The writing thread looks at coded_ again under the lock before it clears writing_,
            // so a stripe left here is not forgotten. If stripe 2 is ready first it waits; the
            // thread that brings stripe 0 writes it, then 1 and 2 if they are there by then.
            if (writing_) continue;
            writing_ = true;
            while (!stop_ && written_ < stripes_ && coded_[std::size_t(written_)]) {
                const std::vector<std::uint8_t> ready = std::move(*coded_[std::size_t(written_)]);
                coded_[std::size_t(written_)].reset();
                const int index = written_;
                // Others can store their stripes during the write. If it throws, writing_ stays
                // true, so no thread writes a later stripe after the gap.
                lock.unlock();
                writer_.write_interval(ready, index, index == stripes_ - 1);
                lock.lock();
                ++written_;
            }
            writing_ = false;
        }
    }

    const StripedPicture& picture_;
    JpegWriter& writer_;
    const unsigned threads_;
    const int rows_;
    const int stripes_;
    std::vector<std::unique_ptr<StripeCoder>> coders_;
    std::vector<StripeDraft> drafts_;
    std::vector<ScanCounts> counts_;  // one per thread
    ScanTables tables_;
    std::vector<std::optional<std::vector<std::uint8_t>>> coded_;

    std::mutex mutex_;
    // Atomic because on_threads sets it under a mutex of its own, not mutex_.
    std::atomic<bool> stop_{false};
    int next_ = 0;        // the next stripe to draft
    int next_coded_ = 0;  // the next stripe to code
    int written_ = 0;     // stripes written
    bool writing_ = false;
};

}  // namespace

// A full stripe is one restart interval, so its MCUs must fit in 16 bits. Width 65500 has 8188
// blocks across, so 65535 / 8188 = 8 block rows, or 64 rows and 65504 MCUs; up to width 16376 all
// 32 block rows fit.
int stripe_rows(int width) {
    const int block_rows = std::clamp(kLargestRestartInterval / blocks_across(std::max(width, 1)),
                                      1, kStripeBlockRows);
    return block_rows * kBlockSize;
}

void encode_in_stripes(const StripedPicture& picture, JpegWriter& writer, unsigned threads) {
    StripeEncoding(picture, writer, threads).run();
}

}  // namespace burn
