# The six font faces of text watermarks, embedded into the program at build time: Sarabun from the
# npm package in assets/ (scripts/setup installs it), Noto Sans and Noto Sans Thai from Debian's
# fonts-noto-core. The generated source holds the files byte for byte (.incbin), in table order.
set(LUMETO_SARABUN_DIR ${CMAKE_SOURCE_DIR}/assets/node_modules/@expo-google-fonts/sarabun
    CACHE PATH "Folder of the @expo-google-fonts/sarabun package")
set(LUMETO_NOTO_DIR /usr/share/fonts/truetype/noto CACHE PATH "Folder of Debian's Noto fonts")

set(LUMETO_FONT_FILES
  ${LUMETO_SARABUN_DIR}/400Regular/Sarabun_400Regular.ttf
  ${LUMETO_SARABUN_DIR}/700Bold/Sarabun_700Bold.ttf
  ${LUMETO_NOTO_DIR}/NotoSansThai-Regular.ttf
  ${LUMETO_NOTO_DIR}/NotoSansThai-Bold.ttf
  ${LUMETO_NOTO_DIR}/NotoSans-Regular.ttf
  ${LUMETO_NOTO_DIR}/NotoSans-Bold.ttf)

set(_font_asm "")
set(_i 0)
foreach(_f IN LISTS LUMETO_FONT_FILES)
  lumeto_check_embedded(${_f} Font)
  string(APPEND _font_asm
    "    \".balign 16\\n\"\n"
    "    \"lumeto_font_${_i}_begin:\\n\"\n"
    "    \".incbin \\\"${_f}\\\"\\n\"\n"
    "    \"lumeto_font_${_i}_end:\\n\"\n")
  math(EXPR _i "${_i} + 1")
endforeach()

set(LUMETO_FONT_DATA_CPP ${CMAKE_CURRENT_BINARY_DIR}/embedded_font_data.cpp)
configure_file(${CMAKE_CURRENT_LIST_DIR}/embedded_font_data.cpp.in ${LUMETO_FONT_DATA_CPP} @ONLY)
set_source_files_properties(${LUMETO_FONT_DATA_CPP} PROPERTIES OBJECT_DEPENDS "${LUMETO_FONT_FILES}")
