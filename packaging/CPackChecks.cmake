# Read by cpack before it packs: without dpkg-shlibdeps CPack would leave out every library dependency
# without a word.
find_program(REDF_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(NOT REDF_DPKG_SHLIBDEPS)
  message(FATAL_ERROR "dpkg-shlibdeps not found: apt-get install dpkg-dev (tools/package.sh installs it)")
endif()
