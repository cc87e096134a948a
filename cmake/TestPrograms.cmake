# Test programs: exif_test_program(target) gives them the project's warnings
# and compiles their own sources without optimisation. Their code is the
# expanded test macros, where the optimiser spent half of the whole build's
# time; the code under test and the fixture libraries keep the build's
# optimisation (and the sanitizers theirs).
function(exif_test_program target)
  exif_set_warnings(${target})
  target_compile_options(${target} PRIVATE -O0)
endfunction()
