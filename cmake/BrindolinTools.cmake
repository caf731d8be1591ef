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

# A small VST3 host for the end-to-end tests (tests/host): JUCE's own VST3 hosting, compiled into
# it alone (the deliverables host nothing).
if(TARGET Brindolin_VST3 AND BRINDOLIN_BUILD_TESTS)
    add_executable(vst3_host)
    brindolin_target_sources(vst3_host "${CMAKE_SOURCE_DIR}/tests/host/Vst3HostMain.cpp")
    target_compile_definitions(vst3_host PRIVATE
        JUCE_PLUGINHOST_VST3=1
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_STANDALONE_APPLICATION=1
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0)
    target_link_libraries(vst3_host PRIVATE
        juce::juce_audio_processors
        juce::juce_gui_basics
        juce::juce_recommended_config_flags
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS) # Debian's JUCE links the system libpng and libjpeg
    target_compile_options(vst3_host PRIVATE -Wno-multichar)
endif()
