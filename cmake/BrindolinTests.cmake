# Tests, run by CTest: one GoogleTest executable per area under tests/, plus node's test runner
# for the page scripts and for the page in a browser. An area's executable exists once its
# folder has .cpp files.

find_package(GTest REQUIRED)
include(GoogleTest)

# brindolin_add_gtest(<name> <folder under tests/> <libraries...>)
function(brindolin_add_gtest name dir)
    brindolin_glob_cpp(sources tests/${dir})
    if(NOT sources)
        return()
    endif()
    add_executable(${name})
    brindolin_target_sources(${name} ${sources})
    target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}/tests" "${CMAKE_SOURCE_DIR}/tests/${dir}")
    target_link_libraries(${name} PRIVATE ${ARGN} GTest::gmock GTest::gtest_main)
    # Listing the cases when CTest runs keeps the build from running every test executable.
    gtest_discover_tests(${name}
        TEST_PREFIX "${dir}."
        DISCOVERY_MODE PRE_TEST
        WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}"
        PROPERTIES ENVIRONMENT "BRINDOLIN_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()

# The build itself: JUCE's juce_core as the engine sees it.
brindolin_add_gtest(smoke_tests smoke brindolin_juce_core)

brindolin_add_gtest(engine_tests engine brindolin_engine brindolin_juce_core)

if(TARGET Brindolin)
    brindolin_add_gtest(plugin_tests plugin brindolin_plugin_for_tests)
    brindolin_add_gtest(ui_tests ui brindolin_plugin_for_tests)
endif()

# The editor in a real window with JUCE's real web view, on a private Xvfb display. One CTest
# test: the executable runs JUCE's message loop on its main thread, so it is not listed case by
# case (listing would start the GUI).
if(TARGET Brindolin)
    brindolin_glob_cpp(editor_test_sources tests/editor)
    if(editor_test_sources)
        add_executable(editor_tests)
        brindolin_target_sources(editor_tests ${editor_test_sources})
        target_include_directories(editor_tests PRIVATE "${CMAKE_SOURCE_DIR}/tests")
        target_link_libraries(editor_tests PRIVATE brindolin_plugin_for_tests GTest::gtest)
        add_test(NAME editor_window COMMAND "${CMAKE_SOURCE_DIR}/tools/headless" "$<TARGET_FILE:editor_tests>")
        # A web view is two busy processes besides the test's own: CTest counts it as two cores.
        set_tests_properties(editor_window PROPERTIES TIMEOUT 600 PROCESSORS 2)
    endif()
endif()

# brindolin_add_node_tests(<name> <globs...>): one CTest test that runs node's test runner on
# the files the globs find, from the source tree; none when they find nothing.
function(brindolin_add_node_tests name)
    file(GLOB files CONFIGURE_DEPENDS ${ARGN})
    list(SORT files)
    if(NOT files)
        return()
    endif()
    find_program(NODE_PROGRAM node REQUIRED)
    add_test(NAME ${name} COMMAND "${NODE_PROGRAM}" --test ${files} WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}")
endfunction()

# Page scripts: plain functions tested with node's own runner.
brindolin_add_node_tests(page_scripts "${CMAKE_SOURCE_DIR}/tests/page/*.test.js" "${CMAKE_SOURCE_DIR}/tests/page/*.test.mjs")
if(TEST page_scripts)
    # Native tools the scripts may call, by environment variable.
    set(page_env "BRINDOLIN_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
    if(TARGET brindolin-render)
        list(APPEND page_env "BRINDOLIN_RENDER=$<TARGET_FILE:brindolin-render>")
    endif()
    set_tests_properties(page_scripts PROPERTIES ENVIRONMENT "${page_env}")
endif()

# The project's own scripts (tools/), run from copies with stand-ins for the steps they call.
brindolin_add_node_tests(tool_scripts "${CMAKE_SOURCE_DIR}/tests/tools/*.test.js")

# The page in a real browser: Debian's chromium driven by playwright-core, both installed by
# tools/setup, on the page that the build assembled (the brindolin_page target is part of every
# build). One CTest test per file, each file one browser (counted as two cores: the page's
# timers and a real audio context need them); screenshots go to artefacts/.
file(GLOB BRINDOLIN_BROWSER_TESTS CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/browser/*.test.js")
list(SORT BRINDOLIN_BROWSER_TESTS)
if(BRINDOLIN_BROWSER_TESTS AND TARGET brindolin_page)
    find_program(NODE_PROGRAM node REQUIRED)
    foreach(file ${BRINDOLIN_BROWSER_TESTS})
        get_filename_component(name "${file}" NAME_WE)
        add_test(NAME page_browser.${name}
            COMMAND "${NODE_PROGRAM}" --test "${file}"
            WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}")
        set_tests_properties(page_browser.${name} PROPERTIES
            ENVIRONMENT "BRINDOLIN_PAGE=${BRINDOLIN_PAGE_FILE};BRINDOLIN_ARTEFACTS=${CMAKE_BINARY_DIR}/artefacts"
            TIMEOUT 600 PROCESSORS 2)
    endforeach()
endif()

# The built deliverables as a user meets them: the standalone and the VST3 module in a small host
# (tests/host), each in real windows on a private X display, clicked with the pointer, the page
# read through WebKit's remote inspector. One CTest test per file; screenshots go to artefacts/.
file(GLOB BRINDOLIN_DELIVERABLE_TESTS CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/deliverables/*.test.js")
list(SORT BRINDOLIN_DELIVERABLE_TESTS)
if(BRINDOLIN_DELIVERABLE_TESTS AND TARGET Brindolin_Standalone AND TARGET vst3_host AND NOT BRINDOLIN_SANITIZE)
    find_program(NODE_PROGRAM node REQUIRED)
    foreach(file ${BRINDOLIN_DELIVERABLE_TESTS})
        get_filename_component(name "${file}" NAME_WE)
        # The editor at a content scale of 2 is 2800 x 1800 device pixels: that test's screen holds it.
        set(screen)
        if(name STREQUAL "scale")
            set(screen -s 3000x2000)
        endif()
        add_test(NAME deliverable.${name}
            COMMAND "${CMAKE_SOURCE_DIR}/tools/headless" ${screen}
                    "${NODE_PROGRAM}" --experimental-websocket --no-warnings --test "${file}"
            WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}")
        set_tests_properties(deliverable.${name} PROPERTIES
            ENVIRONMENT "BRINDOLIN_BUILD_DIR=${CMAKE_BINARY_DIR};BRINDOLIN_ARTEFACTS=${CMAKE_BINARY_DIR}/artefacts"
            TIMEOUT 600 PROCESSORS 2)
    endforeach()
endif()

# Steinberg's VST3 validator, extensive suite, on the built module: a real host's checks of the
# factory, buses, state, processing and programs. tools/setup builds it outside the tree.
if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(brindolin_cache "$ENV{XDG_CACHE_HOME}/brindolin")
else()
    set(brindolin_cache "$ENV{HOME}/.cache/brindolin")
endif()
set(BRINDOLIN_VST3_VALIDATOR "${brindolin_cache}/bin/validator" CACHE FILEPATH
    "Steinberg's VST3 validator (built by tools/setup)")
# A sanitized module cannot load into the uninstrumented validator.
if(TARGET Brindolin_VST3 AND NOT BRINDOLIN_SANITIZE)
    if(EXISTS "${BRINDOLIN_VST3_VALIDATOR}")
        get_target_property(brindolin_vst3_bundle Brindolin_VST3 JUCE_PLUGIN_ARTEFACT_FILE)
        # On a private display: with none set JUCE opens ":0.0", which may be another test's
        # Xvfb, and the validator would die with it when that test ends.
        add_test(NAME vst3_validator
            COMMAND "${CMAKE_SOURCE_DIR}/tools/headless" "${BRINDOLIN_VST3_VALIDATOR}" -e "${brindolin_vst3_bundle}")
        # The validator's own summary line, "Result: N tests passed, 0 tests failed".
        set_tests_properties(vst3_validator PROPERTIES FAIL_REGULAR_EXPRESSION "[1-9][0-9]* tests failed")
    else()
        message(WARNING "No VST3 validator at ${BRINDOLIN_VST3_VALIDATOR}: run tools/setup")
    endif()
endif()

# Heap use on the audio thread, counted by a global operator new (and malloc) of its own, so
# it needs an executable of its own.
if(TARGET Brindolin)
    brindolin_add_gtest(plugin_alloc_tests plugin_alloc brindolin_plugin_for_tests)
endif()
