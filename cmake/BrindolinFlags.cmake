# Compiler flags: reproducible floating point everywhere, warnings on our own sources only.

# The engine must give the same samples bit for bit on every build and match its JavaScript
# twin, so no contraction into fused multiply-adds and never -ffast-math. JUCE gets the same
# setting, which keeps juce::dsp results stable too.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    add_compile_options(-ffp-contract=off -fno-fast-math)
endif()

# Sanitizers. ThreadSanitizer needs every line instrumented, so "thread" applies to everything
# compiled in the build (JUCE's code inside our targets too). Address and undefined-behaviour
# checks apply to our own sources only, which keeps that build far quicker; JUCE's code runs
# uninstrumented beside them.
set(BRINDOLIN_SANITIZER_FLAGS)
if(BRINDOLIN_SANITIZE)
    set(BRINDOLIN_SANITIZER_FLAGS -fsanitize=${BRINDOLIN_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    if(BRINDOLIN_SANITIZE MATCHES "thread")
        add_compile_options(${BRINDOLIN_SANITIZER_FLAGS})
        set(BRINDOLIN_SANITIZER_FLAGS)
    endif()
    add_link_options(-fsanitize=${BRINDOLIN_SANITIZE})
endif()

# JUCE module code is compiled inside whichever target links a module, so warnings are set per
# source file on our files instead of per target.
set(BRINDOLIN_WARNING_FLAGS -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual)
set(BRINDOLIN_OWN_FLAGS ${BRINDOLIN_WARNING_FLAGS} ${BRINDOLIN_SANITIZER_FLAGS})

# Adds our own source files to a target, with warnings (and sanitizers, if asked) on.
function(brindolin_target_sources target)
    target_sources(${target} PRIVATE ${ARGN})
    set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS "${BRINDOLIN_OWN_FLAGS}")
endfunction()

# Globs *.cpp in a folder of the source tree into a variable, re-checked on every build.
function(brindolin_glob_cpp out_var dir)
    file(GLOB found CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${dir}/*.cpp")
    list(SORT found)
    set(${out_var} ${found} PARENT_SCOPE)
endfunction()
