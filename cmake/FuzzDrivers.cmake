# A fuzz driver in two builds:
#   exif_add_fuzz_driver(NAME SOURCE file LIBRARIES libs... [INCLUDES dirs...])
# - with EXIF_BUILD_FUZZ, NAME is the libFuzzer program (clang) with the
#   address and undefined-behaviour sanitizers; an input that takes more
#   than EXIF_FUZZ_PROCESSOR_SECONDS of processor time is a finding
#   (tests/support/processor_time_limit.h);
# - with EXIF_BUILD_TESTS, NAME_replay is the same driver as a plain program
#   (tests/support/fuzz_replay.cpp), and ctest replays each file of the
#   regressions/ folder beside the driver's CMakeLists.txt as the test
#   fuzz_regression.NAME.FILE: an input fuzzing once found must run to its end
#   and keep its peak memory growth under the bound of fuzz_replay.cpp.
# The window and the summary take under a second for a file of under a
# megabyte; the sanitizers make the code 2 to 3 times slower.
set(EXIF_FUZZ_PROCESSOR_SECONDS 3 CACHE STRING
    "Processor time (s) above which a fuzz input is a finding")

function(exif_add_fuzz_driver name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "SOURCE" "LIBRARIES;INCLUDES;ENVIRONMENT")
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
  if(EXIF_BUILD_TESTS)
    add_executable(${name}_replay ${ARG_SOURCE} ${PROJECT_SOURCE_DIR}/tests/support/fuzz_replay.cpp)
    target_include_directories(${name}_replay PRIVATE ${ARG_INCLUDES}
                               ${PROJECT_SOURCE_DIR}/tests/support)
    target_link_libraries(${name}_replay PRIVATE ${ARG_LIBRARIES})
    exif_set_warnings(${name}_replay)
    file(GLOB regressions CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/regressions/*)
    foreach(regression ${regressions})
      get_filename_component(file_name ${regression} NAME)
      add_test(NAME fuzz_regression.${name}.${file_name} COMMAND ${name}_replay ${regression})
      # A bound against a hang only: the replay checks memory, not time.
      set_tests_properties(fuzz_regression.${name}.${file_name} PROPERTIES
        TIMEOUT 120 ENVIRONMENT "${ARG_ENVIRONMENT}")
    endforeach()
  endif()
endfunction()
