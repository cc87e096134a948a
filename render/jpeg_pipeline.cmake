target_sources(render PRIVATE src/draw_text_on_image.cpp)
