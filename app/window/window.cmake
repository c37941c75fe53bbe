# The desktop window (GTK 3 + WebKitGTK 4.1), its test-only twin and the test-only end-to-end host,
# each serving the built page from a table embedded at build time, and what `make install` puts in
# place: the program, its desktop entry and its icons. Included by app/CMakeLists.txt.
pkg_check_modules(WEBVIEW REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)
include(GNUInstallDirs)

set(_ui ${CMAKE_SOURCE_DIR}/ui)
set(_page ${CMAKE_BINARY_DIR}/ui-dist)
set(_page_stamp ${CMAKE_CURRENT_BINARY_DIR}/ui-dist.stamp)

# Build tool: the built page folder -> a C++ source with the Brotli-compressed table.
add_executable(lumeto-embed-assets ${CMAKE_CURRENT_SOURCE_DIR}/window/embed_assets.cpp)
target_link_libraries(lumeto-embed-assets PRIVATE PkgConfig::NET)
target_include_directories(lumeto-embed-assets PRIVATE ${CMAKE_SOURCE_DIR})
set_target_properties(lumeto-embed-assets PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

file(GLOB_RECURSE _ui_sources CONFIGURE_DEPENDS ${_ui}/src/* ${_ui}/public/*)
# The page's types of the contract are written by its build, from contract.json.
list(FILTER _ui_sources EXCLUDE REGEX "/src/ipc/contract\\.gen\\.ts")
add_custom_command(
  OUTPUT ${_page_stamp}
  COMMAND ${CMAKE_COMMAND} -DUI=${_ui} -DOUT=${_page} -DCONTRACT=${CMAKE_BINARY_DIR}/contract.json -P
          ${CMAKE_CURRENT_SOURCE_DIR}/window/build_page.cmake
  COMMAND ${CMAKE_COMMAND} -E touch ${_page_stamp}
  DEPENDS ${_ui_sources} ${_ui}/index.html ${_ui}/selftest.html ${_ui}/package.json ${_ui}/package-lock.json ${_ui}/vite.config.ts
          ${_ui}/tsconfig.json ${_ui}/contract-types.mjs ${CMAKE_BINARY_DIR}/contract.json
          ${CMAKE_CURRENT_SOURCE_DIR}/window/build_page.cmake
  COMMENT "Building the page"
  VERBATIM)

# One table per set of entry pages, from the one page build: the program users run carries the
# product's start page alone; the test programs carry the self-test page too.
function(lumeto_web_assets_table target)
  set(_cpp ${CMAKE_CURRENT_BINARY_DIR}/${target}_data.cpp)
  add_custom_command(
    OUTPUT ${_cpp}
    COMMAND lumeto-embed-assets ${_page} ${_cpp} ${ARGN}
    DEPENDS ${_page_stamp} lumeto-embed-assets
    COMMENT "Embedding the page's ${ARGN}"
    VERBATIM)
  add_library(${target} STATIC ${CMAKE_CURRENT_SOURCE_DIR}/window/web_assets.cpp ${_cpp})
  target_link_libraries(${target} PUBLIC lumeto_core PkgConfig::NET)
endfunction()
lumeto_web_assets_table(lumeto_web_assets /index.html)
lumeto_web_assets_table(lumeto_web_assets_test /index.html /selftest.html)

# The window's icon: the logo the page shows, byte for byte.
set(LUMETO_LOGO_FILE ${_ui}/src/assets/logo-192.png)
lumeto_check_embedded(${LUMETO_LOGO_FILE} Logo)
set(_icon_cpp ${CMAKE_CURRENT_BINARY_DIR}/window_icon_data.cpp)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/window/window_icon_data.cpp.in ${_icon_cpp} @ONLY)
set_source_files_properties(${_icon_cpp} PROPERTIES OBJECT_DEPENDS "${LUMETO_LOGO_FILE}")

# The window itself, shared by the program and its test twin; each links its own table.
add_library(lumeto_window OBJECT
  ${CMAKE_CURRENT_SOURCE_DIR}/window/window_host.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/window/dialogs.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/window/drops.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/window/shell_link.cpp
  ${_icon_cpp})
target_link_libraries(lumeto_window PUBLIC lumeto_app PkgConfig::WEBVIEW)

add_executable(lumeto ${CMAKE_CURRENT_SOURCE_DIR}/window/main.cpp)
target_link_libraries(lumeto PRIVATE lumeto_window lumeto_web_assets)

# Never installed: the same window with the self-test page, which the window's end-to-end test
# opens through LUMETO_SELFTEST.
add_executable(lumeto-test-window ${CMAKE_CURRENT_SOURCE_DIR}/window/main.cpp)
target_compile_definitions(lumeto-test-window PRIVATE LUMETO_TEST_WINDOW)
target_link_libraries(lumeto-test-window PRIVATE lumeto_window lumeto_web_assets_test)

# Never installed: serves the same page and commands over HTTP on 127.0.0.1 for browser tests.
add_executable(lumeto-e2e-host ${CMAKE_CURRENT_SOURCE_DIR}/testing/e2e_host.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/window/shell_link.cpp)
target_link_libraries(lumeto-e2e-host PRIVATE lumeto_app lumeto_web_assets_test)

# The embedder must refuse a page that refers to a file it does not have, and a table holds what its
# entries reach and nothing else.
add_test(NAME embed_assets_refuses_missing_reference
  COMMAND lumeto-embed-assets ${CMAKE_CURRENT_SOURCE_DIR}/window/testdata/broken-page
          ${CMAKE_CURRENT_BINARY_DIR}/broken-page.cpp /index.html /selftest.html)
set_tests_properties(embed_assets_refuses_missing_reference PROPERTIES
  PASS_REGULAR_EXPRESSION "no selftest.html in(.|\n)*missing ./gone-chunk.js(.|\n)*missing /assets/missing.css")
add_test(NAME embed_assets_refuses_a_file_no_page_reaches
  COMMAND lumeto-embed-assets --list ${CMAKE_CURRENT_SOURCE_DIR}/window/testdata/stray-file-page /index.html)
set_tests_properties(embed_assets_refuses_a_file_no_page_reaches PROPERTIES
  PASS_REGULAR_EXPRESSION "/assets/stray.js is reached from no page")
add_test(NAME embed_assets_keeps_what_the_entries_reach
  COMMAND lumeto-embed-assets --list ${CMAKE_CURRENT_SOURCE_DIR}/window/testdata/two-pages /index.html)
set_tests_properties(embed_assets_keeps_what_the_entries_reach PROPERTIES
  PASS_REGULAR_EXPRESSION "^/assets/index.js\n/assets/logo.png\n/assets/shared.js\n/assets/shared.woff2\n/index.html\n$")
# The program users run: the product's page, and none of the self-test's files.
add_test(NAME product_page_table_holds_no_selftest
  COMMAND lumeto-embed-assets --list ${_page} /index.html)
set_tests_properties(product_page_table_holds_no_selftest PROPERTIES
  PASS_REGULAR_EXPRESSION "/index.html" FAIL_REGULAR_EXPRESSION "selftest")

# Never installed: a window to drag files from in the window's end-to-end test.
add_executable(lumeto-drag-source ${CMAKE_CURRENT_SOURCE_DIR}/testing/drag_source.cpp)
target_link_libraries(lumeto-drag-source PRIVATE PkgConfig::WEBVIEW)

# Build tool: the desktop entry's icons, scaled down from the logo.
add_executable(lumeto-make-icons ${CMAKE_CURRENT_SOURCE_DIR}/window/make_icons.cpp)
target_link_libraries(lumeto-make-icons PRIVATE PkgConfig::WEBVIEW)
target_include_directories(lumeto-make-icons PRIVATE ${CMAKE_SOURCE_DIR})
set_target_properties(lumeto-make-icons PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
# The theme's sizes up to the logo's own: a bigger icon would only be the logo blown up.
set(_icon_sizes 48 64 96 128 192)
set(_icons ${CMAKE_CURRENT_BINARY_DIR}/icons)
set(_icon_files "")
foreach(_size IN LISTS _icon_sizes)
  list(APPEND _icon_files ${_icons}/${_size}x${_size}/apps/com.rwbrightel.lumeto.png)
endforeach()
add_custom_command(
  OUTPUT ${_icon_files}
  COMMAND lumeto-make-icons ${LUMETO_LOGO_FILE} ${_icons} ${_icon_sizes}
  DEPENDS lumeto-make-icons ${LUMETO_LOGO_FILE}
  COMMENT "Making the desktop entry's icons"
  VERBATIM)
add_custom_target(lumeto-icons ALL DEPENDS ${_icon_files})

install(TARGETS lumeto RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/window/com.rwbrightel.lumeto.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(_size IN LISTS _icon_sizes)
  install(FILES ${_icons}/${_size}x${_size}/apps/com.rwbrightel.lumeto.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps)
endforeach()
find_program(LUMETO_DESKTOP_FILE_VALIDATE desktop-file-validate)  # desktop-file-utils (scripts/setup)
if(LUMETO_DESKTOP_FILE_VALIDATE)
  add_test(NAME desktop_entry_is_valid
    COMMAND ${LUMETO_DESKTOP_FILE_VALIDATE} ${CMAKE_CURRENT_SOURCE_DIR}/window/com.rwbrightel.lumeto.desktop)
endif()
