# Command-line tools built beside the instrument. Each tools/<name>/ with .cpp files becomes an
# executable; brindolin-render (tools/render/) renders engine output for listening and for the
# page-script tests.

brindolin_glob_cpp(BRINDOLIN_RENDER_SOURCES tools/render)
if(BRINDOLIN_RENDER_SOURCES)
    add_executable(brindolin-render)
    # The loudness measurement depends on the engine alone; the renderer runs it too.
    brindolin_target_sources(brindolin-render ${BRINDOLIN_RENDER_SOURCES}
        "${CMAKE_SOURCE_DIR}/plugin/CalibrationMeasurement.cpp")
    target_include_directories(brindolin-render PRIVATE "${CMAKE_SOURCE_DIR}/tools/render")
    target_link_libraries(brindolin-render PRIVATE brindolin_engine brindolin_juce_core)
endif()
