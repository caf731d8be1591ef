# The sound engine: a plain static library from engine/*.cpp. Only its build-record reader
# touches JUCE (juce::var), through juce_core's headers; whoever links the engine supplies
# juce_core's code (see BrindolinJuce.cmake).

brindolin_glob_cpp(BRINDOLIN_ENGINE_SOURCES engine)

if(BRINDOLIN_ENGINE_SOURCES)
    add_library(brindolin_engine STATIC)
    brindolin_target_sources(brindolin_engine ${BRINDOLIN_ENGINE_SOURCES})
    set_target_properties(brindolin_engine PROPERTIES POSITION_INDEPENDENT_CODE ON)
    set(scope PUBLIC)
else()
    # No sources yet: an empty target, so that everything else can link it already.
    add_library(brindolin_engine INTERFACE)
    set(scope INTERFACE)
endif()

target_include_directories(brindolin_engine ${scope} "${CMAKE_SOURCE_DIR}/engine")
target_link_libraries(brindolin_engine ${scope} brindolin_juce_core_headers)
