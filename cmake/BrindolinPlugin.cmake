# The instrument: one JUCE plug-in with two deliverables, the VST3 module "Brindolin" and the
# program "Brindolin Standalone". Sources come from plugin/*.cpp and ui/*.cpp, the page from
# ui/page/. Until plugin/ has sources, no plug-in targets are made.

brindolin_glob_cpp(BRINDOLIN_PLUGIN_SOURCES plugin)
brindolin_glob_cpp(BRINDOLIN_UI_SOURCES ui)

if(NOT BRINDOLIN_PLUGIN_SOURCES)
    message(STATUS "Brindolin: plugin/ has no sources yet, the plug-in is not built")
    return()
endif()

juce_add_plugin(Brindolin
    PRODUCT_NAME "Brindolin"
    COMPANY_NAME "Olvessa"
    VERSION 1.0.0
    PLUGIN_MANUFACTURER_CODE Olvs
    PLUGIN_CODE Brd1
    FORMATS VST3 Standalone
    IS_SYNTH TRUE
    NEEDS_MIDI_INPUT TRUE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    VST3_CATEGORIES Instrument Drum
    NEEDS_WEB_BROWSER TRUE
    NEEDS_WEBVIEW2 TRUE
    NEEDS_CURL FALSE
    COPY_PLUGIN_AFTER_BUILD FALSE)

# JUCE names the standalone after PRODUCT_NAME; the program is "Brindolin Standalone" while the
# plug-in (and JucePlugin_Name, which JUCE's standalone window and settings file use) stays
# "Brindolin". BRINDOLIN_STANDALONE_NAME lets the code title its window the same way.
set_target_properties(Brindolin_Standalone PROPERTIES OUTPUT_NAME "Brindolin Standalone")

# The VST3 SDK inside JUCE spells its chunk ids as multi-character constants.
target_compile_options(Brindolin_VST3 PRIVATE -Wno-multichar)

brindolin_target_sources(Brindolin ${BRINDOLIN_PLUGIN_SOURCES} ${BRINDOLIN_UI_SOURCES})
target_include_directories(Brindolin PUBLIC "${CMAKE_SOURCE_DIR}/plugin" "${CMAKE_SOURCE_DIR}/ui")

target_compile_definitions(Brindolin PUBLIC
    ${BRINDOLIN_JUCE_DEFINITIONS}
    JUCE_WEB_BROWSER=1
    BRINDOLIN_STANDALONE_NAME="Brindolin Standalone")

# On Windows the page runs in WebView2 (the editor selects that backend), with its loader linked
# in statically (NEEDS_WEBVIEW2 above links it). Elsewhere JUCE's own web view for the platform
# serves (WebKitGTK on Linux).
if(WIN32)
    target_compile_definitions(Brindolin PUBLIC JUCE_USE_WIN_WEBVIEW2_WITH_STATIC_LINKING=1)
endif()

# The page assembled by BrindolinPage.cmake, and the bridge script as it stands
# (BinaryData::index_html, BinaryData::bridge_js).
juce_add_binary_data(brindolin_page_data
    HEADER_NAME BinaryData.h
    NAMESPACE BinaryData
    SOURCES "${BRINDOLIN_PAGE_FILE}" "${CMAKE_SOURCE_DIR}/ui/page/bridge.js")
set_target_properties(brindolin_page_data PROPERTIES POSITION_INDEPENDENT_CODE ON)
add_dependencies(brindolin_page_data brindolin_page)
target_link_libraries(Brindolin PRIVATE brindolin_page_data)

# The shared code compiles these modules (juce_core among them) once for both deliverables.
target_link_libraries(Brindolin
    PRIVATE
        brindolin_engine
        juce::juce_core
        juce::juce_events
        juce::juce_data_structures
        juce::juce_graphics
        juce::juce_gui_basics
        juce::juce_gui_extra
        juce::juce_audio_basics
        juce::juce_audio_devices
        juce::juce_audio_formats
        juce::juce_audio_processors
        juce::juce_audio_utils
        juce::juce_dsp
    PUBLIC
        juce::juce_recommended_config_flags)

# For executables that test the shared code: its include path and definitions, without
# compiling any module code again.
add_library(brindolin_plugin_for_tests INTERFACE)
target_include_directories(brindolin_plugin_for_tests INTERFACE
    $<TARGET_PROPERTY:Brindolin,INCLUDE_DIRECTORIES>)
target_compile_definitions(brindolin_plugin_for_tests INTERFACE
    $<TARGET_PROPERTY:Brindolin,COMPILE_DEFINITIONS>)
target_link_libraries(brindolin_plugin_for_tests INTERFACE Brindolin brindolin_engine)
