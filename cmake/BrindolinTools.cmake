# Command-line tools built beside the instrument. brindolin-render (tools/render/) renders
# engine output for listening and for the page-script tests.

brindolin_glob_cpp(BRINDOLIN_RENDER_SOURCES tools/render)
if(BRINDOLIN_RENDER_SOURCES)
    add_executable(brindolin-render)
    brindolin_target_sources(brindolin-render ${BRINDOLIN_RENDER_SOURCES})
    # The loudness measurement depends on the engine alone; the renderer runs it too.
    set(calibration_source "${CMAKE_SOURCE_DIR}/plugin/CalibrationMeasurement.cpp")
    if(EXISTS "${calibration_source}")
        brindolin_target_sources(brindolin-render "${calibration_source}")
        target_include_directories(brindolin-render PRIVATE "${CMAKE_SOURCE_DIR}/plugin")
    endif()
    target_include_directories(brindolin-render PRIVATE "${CMAKE_SOURCE_DIR}/tools/render")
    target_link_libraries(brindolin-render PRIVATE brindolin_engine brindolin_juce_core)
endif()
