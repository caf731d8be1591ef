# Google Benchmark executables: built by the default build, run only by tools/bench.

find_package(benchmark REQUIRED)

# brindolin_add_bench(<name> <folder under bench/> <libraries...>)
function(brindolin_add_bench name dir)
    brindolin_glob_cpp(sources bench/${dir})
    if(NOT sources)
        return()
    endif()
    add_executable(${name})
    brindolin_target_sources(${name} ${sources})
    target_link_libraries(${name} PRIVATE ${ARGN} benchmark::benchmark_main)
    set_property(GLOBAL APPEND PROPERTY BRINDOLIN_BENCHES ${name})
endfunction()

brindolin_add_bench(engine_bench engine brindolin_engine brindolin_juce_core)
if(TARGET Brindolin)
    brindolin_add_bench(plugin_bench plugin brindolin_plugin_for_tests)
    brindolin_add_bench(ui_bench ui brindolin_plugin_for_tests)
endif()

# A list of the benchmark executables for tools/bench.
get_property(benches GLOBAL PROPERTY BRINDOLIN_BENCHES)
set(bench_files)
foreach(bench IN LISTS benches)
    list(APPEND bench_files "$<TARGET_FILE:${bench}>")
endforeach()
list(JOIN bench_files "\n" bench_lines)
file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/benches.txt" CONTENT "${bench_lines}\n")
