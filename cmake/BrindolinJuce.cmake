# JUCE (Debian's 8.0.6 source with its patches, unpacked by tools/setup) and the two ways our
# code reaches juce_core.
#
# juce_core must be compiled exactly once per executable. JUCE's modules are INTERFACE targets
# whose .cpp files are compiled into every target that links them, so:
#   - brindolin_juce_core_headers: juce_core's include path and definitions, no code. The engine
#     library uses it: it is compiled against juce::var / juce::String but carries no JUCE code.
#   - brindolin_juce_core: a static library holding juce_core's code alone, for executables that
#     have the engine without the plug-in (engine tests, smoke tests, the renderer, benchmarks).
#   - The plug-in's shared-code target compiles its own juce_core along with the other modules,
#     so the plug-in and plugin_tests link brindolin_engine without brindolin_juce_core.
# Every juce_core build shares the same JUCE_* settings below (and the build type, which JUCE
# checks at link time), so both kinds of caller see one class layout.

if(NOT EXISTS "${BRINDOLIN_JUCE_DIR}/CMakeLists.txt")
    message(FATAL_ERROR "No JUCE at ${BRINDOLIN_JUCE_DIR}: run tools/setup first")
endif()

add_subdirectory("${BRINDOLIN_JUCE_DIR}" "${CMAKE_BINARY_DIR}/juce" EXCLUDE_FROM_ALL)

# Settings shared by every target that compiles JUCE code. We read no audio files, so FLAC and
# Ogg Vorbis are off (Debian also strips their bundled sources); nothing downloads, so no curl.
set(BRINDOLIN_JUCE_DEFINITIONS
    JUCE_USE_CURL=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_PLUGINHOST_VST3=0
    JUCE_PLUGINHOST_AU=0)

add_library(brindolin_juce_core_headers INTERFACE)
target_include_directories(brindolin_juce_core_headers INTERFACE
    $<TARGET_PROPERTY:juce_core,INTERFACE_INCLUDE_DIRECTORIES>)
target_compile_definitions(brindolin_juce_core_headers INTERFACE
    $<TARGET_PROPERTY:juce_core,INTERFACE_COMPILE_DEFINITIONS>
    ${BRINDOLIN_JUCE_DEFINITIONS})

add_library(brindolin_juce_core STATIC)
target_link_libraries(brindolin_juce_core
    PRIVATE juce::juce_core juce::juce_recommended_config_flags
    PUBLIC brindolin_juce_core_headers)
target_compile_definitions(brindolin_juce_core PUBLIC
    JUCE_STANDALONE_APPLICATION=1
    JUCE_WEB_BROWSER=0)
set_target_properties(brindolin_juce_core PROPERTIES POSITION_INDEPENDENT_CODE ON)
