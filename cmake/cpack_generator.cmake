# Read by cpack once for each package it makes, with CPACK_GENERATOR set to
# that package's generator: what only one kind of package holds is added here.

# lintian's override means something to the .deb alone.
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_MIPSTAMP_DEB_PROJECT)
  list(APPEND CPACK_INSTALL_CMAKE_PROJECTS ${CPACK_MIPSTAMP_DEB_PROJECT})
endif()
