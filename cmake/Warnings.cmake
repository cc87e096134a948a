# Warnings for the project's own targets: exif_set_warnings(target)
function(exif_set_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
    -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual
    $<$<BOOL:${EXIF_WARNINGS_AS_ERRORS}>:-Werror>)
endfunction()
