# The desktop window (GTK 3 + WebKitGTK 4.1) and the test-only end-to-end host, both serving the
# built page from a table embedded at build time. Included by app/CMakeLists.txt.
pkg_check_modules(WEBVIEW REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)

set(_ui ${CMAKE_SOURCE_DIR}/ui)
set(_page ${CMAKE_BINARY_DIR}/ui-dist)
set(_assets_cpp ${CMAKE_CURRENT_BINARY_DIR}/web_assets_data.cpp)

# Build tool: the built page folder -> a C++ source with the Brotli-compressed table.
add_executable(lumeto-embed-assets ${CMAKE_CURRENT_SOURCE_DIR}/window/embed_assets.cpp)
target_link_libraries(lumeto-embed-assets PRIVATE PkgConfig::NET)
target_include_directories(lumeto-embed-assets PRIVATE ${CMAKE_SOURCE_DIR})
set_target_properties(lumeto-embed-assets PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

file(GLOB_RECURSE _ui_sources CONFIGURE_DEPENDS ${_ui}/src/* ${_ui}/public/*)
add_custom_command(
  OUTPUT ${_assets_cpp}
  COMMAND ${CMAKE_COMMAND} -DUI=${_ui} -DOUT=${_page} -P ${CMAKE_CURRENT_SOURCE_DIR}/window/build_page.cmake
  COMMAND lumeto-embed-assets ${_page} ${_assets_cpp}
  DEPENDS ${_ui_sources} ${_ui}/index.html ${_ui}/selftest.html ${_ui}/package.json ${_ui}/package-lock.json ${_ui}/vite.config.ts
          ${_ui}/tsconfig.json ${CMAKE_CURRENT_SOURCE_DIR}/window/build_page.cmake lumeto-embed-assets
  COMMENT "Building the page and embedding it"
  VERBATIM)

add_library(lumeto_web_assets STATIC ${CMAKE_CURRENT_SOURCE_DIR}/window/web_assets.cpp ${_assets_cpp})
target_link_libraries(lumeto_web_assets PUBLIC lumeto_core PkgConfig::NET)

add_executable(lumeto
  ${CMAKE_CURRENT_SOURCE_DIR}/window/main.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/window/window_host.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/window/dialogs.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/window/drops.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/window/shell_link.cpp)
target_link_libraries(lumeto PRIVATE lumeto_app lumeto_web_assets PkgConfig::WEBVIEW)

# Never installed: serves the same page and commands over HTTP on 127.0.0.1 for browser tests.
add_executable(lumeto-e2e-host ${CMAKE_CURRENT_SOURCE_DIR}/testing/e2e_host.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/window/shell_link.cpp)
target_link_libraries(lumeto-e2e-host PRIVATE lumeto_app lumeto_web_assets)

# The embedder must refuse a page that refers to a file it does not have.
add_test(NAME embed_assets_refuses_missing_reference
  COMMAND lumeto-embed-assets ${CMAKE_CURRENT_SOURCE_DIR}/window/testdata/broken-page
          ${CMAKE_CURRENT_BINARY_DIR}/broken-page.cpp)
set_tests_properties(embed_assets_refuses_missing_reference PROPERTIES
  PASS_REGULAR_EXPRESSION "no selftest.html in(.|\n)*missing ./gone-chunk.js(.|\n)*missing /assets/missing.css")

# Never installed: a window to drag files from in the window's end-to-end test.
add_executable(lumeto-drag-source ${CMAKE_CURRENT_SOURCE_DIR}/testing/drag_source.cpp)
target_link_libraries(lumeto-drag-source PRIVATE PkgConfig::WEBVIEW)
