/*
 * Moves a picture's rows from `read` to `write` in batches of up to 32, either by turns in one
 * buffer or with the reading on a second thread. In the overlapped case three buffers circulate:
 * the reader takes a free one, fills it and queues it, and the writer, on the calling thread,
 * empties it and gives it back. A reader that runs ahead waits for a free buffer, so storage stays
 * at three batches however tall the picture is. A failure on either side goes through the same
 * exchange, which wakes the other side.
 */
#include "jpeg/row_stream.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace render {
namespace {

constexpr int kBatchRows = 32;
constexpr int kBatches = 3;

struct Batch {
    std::uint8_t* rows = nullptr;
    int first_row = 0;
    int count = 0;
};

void stream_in_turn(const RowStream& stream, std::uint8_t* rows) {
    // The last batch may be short: 70 rows go as 32, 32 and 6, and a height of 0 makes no call.
    for (int first = 0; first < stream.height; first += kBatchRows) {
        const int count = std::min(kBatchRows, stream.height - first);
        stream.read(rows, first, count);
        stream.write(rows, first, count);
    }
}

// Batches pass from the reading thread to the writing one through `filled`
// and come back through `free`.
class BatchExchange {
  public:
    void give_free(std::uint8_t* rows) {
        {
            const std::lock_guard lock(mutex_);
            free_.push_back(rows);
        }
        changed_.notify_all();
    }
    // Nothing when the writer has stopped.
    std::uint8_t* take_free() {
        std::unique_lock lock(mutex_);
        // The stop flag belongs in the condition: a stopped writer returns no more buffers, and
        // the reader would otherwise wait forever.
        changed_.wait(lock, [&] { return !free_.empty() || writer_stopped_; });
        if (writer_stopped_) return nullptr;
        std::uint8_t* rows = free_.front();
        free_.pop_front();
        return rows;
    }
    void give_filled(Batch batch) {
        {
            const std::lock_guard lock(mutex_);
            filled_.push_back(batch);
        }
        changed_.notify_all();
    }
    // Nothing when the reader has failed; its failure is then rethrown.
    Batch take_filled() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !filled_.empty() || reader_failure_; });
        // Tested before the queue is looked at, so batches filled before the failure but not yet
        // taken are dropped.
        if (reader_failure_) std::rethrow_exception(reader_failure_);
        const Batch batch = filled_.front();
        filled_.pop_front();
        return batch;
    }
    void reader_failed(std::exception_ptr failure) {
        {
            const std::lock_guard lock(mutex_);
            reader_failure_ = std::move(failure);
        }
        changed_.notify_all();
    }
    void writer_stopped() {
        {
            const std::lock_guard lock(mutex_);
            writer_stopped_ = true;
        }
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::uint8_t*> free_;
    std::deque<Batch> filled_;
    std::exception_ptr reader_failure_;
    bool writer_stopped_ = false;
};

void read_batches(const RowStream& stream, BatchExchange& exchange) {
    try {
        for (int first = 0; first < stream.height; first += kBatchRows) {
            std::uint8_t* rows = exchange.take_free();
            if (rows == nullptr) return;
            const int count = std::min(kBatchRows, stream.height - first);
            stream.read(rows, first, count);
            exchange.give_filled({rows, first, count});
        }
    } catch (...) {
        // An exception that left the thread's function would terminate the process, so it is kept
        // for the writer to rethrow.
        exchange.reader_failed(std::current_exception());
    }
}

void stream_overlapped(const RowStream& stream, std::uint8_t* storage, std::size_t batch_bytes) {
    BatchExchange exchange;
    for (int i = 0; i < kBatches; ++i) exchange.give_free(storage + batch_bytes * std::size_t(i));
    // Declared after `exchange`, so it is destroyed, and thereby joined, before the exchange it
    // refers to.
    std::jthread reader([&] { read_batches(stream, exchange); });
    try {
        for (int written = 0; written < stream.height;) {
            const Batch batch = exchange.take_filled();
            stream.write(batch.rows, batch.first_row, batch.count);
            written += batch.count;
            exchange.give_free(batch.rows);
        }
    } catch (...) {
        exchange.writer_stopped();
        throw;  // the reader thread is joined on the way out
    }
}

}  // namespace

void stream_rows(const RowStream& stream) {
    const std::size_t batch_bytes = stream.row_bytes * kBatchRows;
    const int batches = stream.overlap ? kBatches : 1;
    std::vector<std::uint8_t> storage(batch_bytes * std::size_t(batches));
    if (stream.overlap) {
        stream_overlapped(stream, storage.data(), batch_bytes);
    } else {
        stream_in_turn(stream, storage.data());
    }
}

}  // namespace render
