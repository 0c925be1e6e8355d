# The register generator's tests (test_registro*), in their own folder.
add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/registro ${CMAKE_CURRENT_BINARY_DIR}/registro)
