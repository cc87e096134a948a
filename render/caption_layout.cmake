# Fonts, shaping, wrapping and the caption band.
target_sources(render PRIVATE
  src/built_in_font.cpp
  src/caption_band.cpp
  src/caption_font.cpp
  src/caption_layout.cpp
  src/caption_rasterising.cpp
  src/caption_row_compositing.cpp
  src/font_choice.cpp
  src/glyph_rasterising.cpp
  src/installed_fonts.cpp
  src/line_wrapping.cpp
  src/text_shaping.cpp
)


# The built-in font is compiled in from an installed font file, so a caption
# is drawn even where no font is installed.
find_file(EXIF_BUILT_IN_FONT DejaVuSans.ttf
  PATHS /usr/share/fonts/truetype/dejavu /usr/share/fonts/TTF /usr/share/fonts/dejavu
        /usr/local/share/fonts /opt/homebrew/share/fonts
  DOC "Font file compiled into the program as its built-in caption font"
  NO_DEFAULT_PATH)
if(NOT EXIF_BUILT_IN_FONT)
  message(FATAL_ERROR "DejaVuSans.ttf not found (Debian: fonts-dejavu-core); "
                      "set EXIF_BUILT_IN_FONT to a scalable font file")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${EXIF_BUILT_IN_FONT})
file(READ ${EXIF_BUILT_IN_FONT} _exif_font_hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _exif_font_bytes "${_exif_font_hex}")
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/generated/built_in_font_bytes.inc
  CONTENT "${_exif_font_bytes}\n")
unset(_exif_font_hex)
unset(_exif_font_bytes)
target_include_directories(render PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated)

if(EXIF_BUILD_TESTS)
  add_executable(render_layout_tests
    tests/caption_band_test.cpp
    tests/caption_compositing_test.cpp
    tests/font_choice_test.cpp
    tests/line_wrapping_test.cpp
  )
  target_include_directories(render_layout_tests PRIVATE src)
  target_link_libraries(render_layout_tests PRIVATE render test_support GTest::gtest_main)
  exif_set_warnings(render_layout_tests)
  gtest_discover_tests(render_layout_tests NO_PRETTY_VALUES)
endif()
