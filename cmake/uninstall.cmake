# Removes the files that the last `make install` put in place, as its manifest lists them, below
# DESTDIR when set (the manifest's paths leave it out: give uninstall the DESTDIR install had).
# Folders stay: they may hold other programs' files.
#   cmake -DMANIFEST=<build>/install_manifest.txt [-DDESTDIR=<dir>] -P cmake/uninstall.cmake
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "Nothing to uninstall: ${MANIFEST} is missing (run make install first)")
endif()
file(STRINGS "${MANIFEST}" _installed)
foreach(_file IN LISTS _installed)
  set(_file "${DESTDIR}${_file}")
  if(EXISTS "${_file}" OR IS_SYMLINK "${_file}")
    message(STATUS "Removing ${_file}")
    file(REMOVE "${_file}")
  else()
    message(STATUS "Already gone: ${_file}")
  endif()
endforeach()
file(REMOVE "${MANIFEST}")
