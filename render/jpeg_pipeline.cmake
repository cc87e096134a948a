# Format gate, decoding, turning upright, compositing, encoding, writing.
target_sources(render PRIVATE
  src/atomic_file.cpp
  src/caption_burner.cpp
  src/cmyk_to_rgb.cpp
  src/coefficient_memory.cpp
  src/draw_text_on_image.cpp
  src/exif_orientation.cpp
  src/huge_page_buffer.cpp
  src/jpeg_error.cpp
  src/jpeg_reader.cpp
  src/jpeg_writer.cpp
  src/memory_budget.cpp
  src/picture_format.cpp
  src/row_stream.cpp
  src/upright_turn.cpp
)

if(EXIF_BUILD_TESTS)
  add_executable(render_pipeline_tests
    tests/draw_text_on_image_test.cpp
    tests/exif_orientation_test.cpp
    tests/memory_budget_test.cpp
    tests/picture_format_test.cpp
    tests/row_stream_test.cpp
  )
  target_include_directories(render_pipeline_tests PRIVATE src tests)
  target_link_libraries(render_pipeline_tests PRIVATE render test_support JPEG::JPEG GTest::gtest_main)
  exif_set_warnings(render_pipeline_tests)
  gtest_discover_tests(render_pipeline_tests NO_PRETTY_VALUES)
endif()
