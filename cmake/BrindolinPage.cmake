# The instrument page: ui/page/index.html with its includes inlined by tools/build-page.js into
# one document in the build tree (page/index.html). The deliverables embed it byte for byte,
# the browser tests load it, and a user can open it in a browser. Built by every build, also
# before the plug-in has sources.

find_program(NODE_PROGRAM node REQUIRED)
file(GLOB BRINDOLIN_PAGE_SOURCES CONFIGURE_DEPENDS
    "${CMAKE_SOURCE_DIR}/ui/page/*.html"
    "${CMAKE_SOURCE_DIR}/ui/page/*.js"
    "${CMAKE_SOURCE_DIR}/ui/page/*.css")
set(BRINDOLIN_PAGE_FILE "${CMAKE_BINARY_DIR}/page/index.html")
add_custom_command(OUTPUT "${BRINDOLIN_PAGE_FILE}"
    COMMAND "${NODE_PROGRAM}" "${CMAKE_SOURCE_DIR}/tools/build-page.js"
            "${CMAKE_SOURCE_DIR}/ui/page" "${BRINDOLIN_PAGE_FILE}"
    DEPENDS "${CMAKE_SOURCE_DIR}/tools/build-page.js" ${BRINDOLIN_PAGE_SOURCES}
    COMMENT "Assembling the instrument page"
    VERBATIM)
add_custom_target(brindolin_page ALL DEPENDS "${BRINDOLIN_PAGE_FILE}")
