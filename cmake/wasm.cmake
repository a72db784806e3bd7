# The tool in WebAssembly (cmake --preset wasm): the same core, forms,
# formats and front end as the executable, over the memory platform
# (src/platform/memory/), one run in one process, no sandbox: the
# browser's is the page's. It makes build-wasm/web/, the page and its
# module, ready to be served.

target_sources(bootlay_disk PRIVATE src/platform/memory/sysio.cpp src/platform/posix/system_error.cpp)

# The layouts installed with the tool, built in: there is no file system
# to find them in.
set(bootlay_layouts_source ${CMAKE_BINARY_DIR}/installed_layouts.cpp)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/data/layouts)
file(READ ${PROJECT_SOURCE_DIR}/data/layouts bootlay_layouts_hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bootlay_layouts_bytes "${bootlay_layouts_hex}")
file(WRITE ${bootlay_layouts_source}.new
  "// data/layouts, made by cmake/wasm.cmake.\n#include <cstddef>\nnamespace bootlay {\n"
  "extern const char installed_layouts[] = {${bootlay_layouts_bytes}};\n"
  "extern const std::size_t installed_layouts_size = sizeof installed_layouts;\n}\n")
file(COPY_FILE ${bootlay_layouts_source}.new ${bootlay_layouts_source} ONLY_IF_DIFFERENT)

set(bootlay_web_dir ${CMAKE_BINARY_DIR}/web)
add_executable(bootlay_core src/cli/main.cpp ${BOOTLAY_FRONT_SOURCES}
  src/platform/memory/files.cpp src/platform/memory/layout_files.cpp src/platform/memory/process.cpp
  src/platform/single/separate.cpp ${bootlay_layouts_source})
target_link_libraries(bootlay_core PRIVATE bootlay_disk)
target_compile_definitions(bootlay_core PRIVATE ${BOOTLAY_FRONT_DEFINITIONS})
set(bootlay_host_js ${PROJECT_SOURCE_DIR}/src/platform/memory/host.js)
# An ES module that makes one instance per run (web/bootlay.js): a run's
# state is its instance's, as a process's is its own. Its memory holds the
# passage and the tool's state; the files stay with the host.
target_link_options(bootlay_core PRIVATE
  --js-library=${bootlay_host_js}
  -sFILESYSTEM=0 -sMODULARIZE=1 -sEXPORT_ES6=1 -sEXPORT_NAME=bootlayCore -sENVIRONMENT=web
  -sINVOKE_RUN=0 -sEXIT_RUNTIME=1 -sALLOW_MEMORY_GROWTH=1 -sTOTAL_STACK=1048576
  -sEXPORTED_RUNTIME_METHODS=callMain,ENV)
set_target_properties(bootlay_core PROPERTIES
  SUFFIX .mjs LINK_DEPENDS ${bootlay_host_js} RUNTIME_OUTPUT_DIRECTORY ${bootlay_web_dir})
# Debian's emscripten runs its JS optimiser with Node, which must find
# Debian's acorn.
set_target_properties(bootlay_core PROPERTIES CXX_LINKER_LAUNCHER "${CMAKE_COMMAND};-E;env;NODE_PATH=/usr/share/nodejs")

# The page and the module beside what the link makes.
file(GLOB bootlay_web_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/web/*)
add_custom_target(bootlay_web ALL
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${bootlay_web_files} ${bootlay_web_dir}
  DEPENDS ${bootlay_web_files} VERBATIM)
add_dependencies(bootlay_web bootlay_core)
