# A libFuzzer driver (clang) with the address and undefined-behaviour
# sanitizers:
#   exif_add_fuzz_driver(NAME SOURCE file LIBRARIES libs... [INCLUDES dirs...])
# An input that takes more than EXIF_FUZZ_PROCESSOR_SECONDS of processor
# time is a finding (tests/support/processor_time_limit.h). The test builds
# replay each driver's regressions/ folder (tests/fuzz_regressions/).

# The window and the summary take under a second for a file of under a
# megabyte; the sanitizers make the code 2 to 3 times slower.
set(EXIF_FUZZ_PROCESSOR_SECONDS 3 CACHE STRING
    "Processor time (s) above which a fuzz input is a finding")

function(exif_add_fuzz_driver name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "SOURCE" "LIBRARIES;INCLUDES")
  if(EXIF_BUILD_FUZZ)
    add_executable(${name} ${ARG_SOURCE})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_include_directories(${name} PRIVATE ${ARG_INCLUDES} ${PROJECT_SOURCE_DIR}/tests/support)
    target_compile_definitions(${name} PRIVATE
      EXIF_PROCESSOR_TIME_LIMIT_S=${EXIF_FUZZ_PROCESSOR_SECONDS})
    target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES})
    exif_set_warnings(${name})
  endif()
endfunction()
