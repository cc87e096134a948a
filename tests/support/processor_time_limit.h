#pragma once
// A fuzz input that takes more processor time than the limit is a finding,
// however busy the machine. libFuzzer's -timeout counts wall time, which on
// a shared machine is mostly waiting for a core: there it only catches hangs.
// The limit, in seconds, is EXIF_PROCESSOR_TIME_LIMIT_S, which the fuzz
// builds define (cmake/FuzzDrivers.cmake); elsewhere (the regression replay
// in the test builds, which checks no time) this does nothing.

#include <time.h>

#include <cstdio>
#include <cstdlib>

class ProcessorTimeLimit {
  public:
    ProcessorTimeLimit() : start_(used()) {}
    // Aborts, so that libFuzzer keeps the input, when the limit was passed.
    ~ProcessorTimeLimit() {
#ifdef EXIF_PROCESSOR_TIME_LIMIT_S
        const double seconds = used() - start_;
        if (seconds > EXIF_PROCESSOR_TIME_LIMIT_S) {
            std::fprintf(stderr, "==== the input took %.2f s of processor time, more than %d s\n",
                         seconds, EXIF_PROCESSOR_TIME_LIMIT_S);
            std::abort();
        }
#endif
    }
    ProcessorTimeLimit(const ProcessorTimeLimit&) = delete;
    ProcessorTimeLimit& operator=(const ProcessorTimeLimit&) = delete;

  private:
    // All threads of the process, user and system time.
    static double used() {
        timespec now{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
        return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
    }

    double start_;
};
