# Compiler flags: reproducible floating point everywhere, warnings on our own sources only.

# The engine must give the same samples bit for bit on every build and match its JavaScript
# twin, so no contraction into fused multiply-adds and never -ffast-math. JUCE gets the same
# setting, which keeps juce::dsp results stable too.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    add_compile_options(-ffp-contract=off -fno-fast-math)
endif()

# Sanitizers apply to everything compiled in the build (our code, the tests and the JUCE code
# inside our targets), since ThreadSanitizer needs all of it instrumented.
if(BRINDOLIN_SANITIZE)
    add_compile_options(-fsanitize=${BRINDOLIN_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${BRINDOLIN_SANITIZE})
endif()

# JUCE module code is compiled inside whichever target links a module, so warnings are set per
# source file on our files instead of per target.
set(BRINDOLIN_WARNING_FLAGS -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual)

# Adds our own source files to a target, with warnings on.
function(brindolin_target_sources target)
    target_sources(${target} PRIVATE ${ARGN})
    set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS "${BRINDOLIN_WARNING_FLAGS}")
endfunction()

# Globs *.cpp in a folder of the source tree into a variable, re-checked on every build.
function(brindolin_glob_cpp out_var dir)
    file(GLOB found CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${dir}/*.cpp")
    list(SORT found)
    set(${out_var} ${found} PARENT_SCOPE)
endfunction()
