# test_alias_range hands chosen BLAS answers to the dot product's check, an internal symbol.
kvelo_add_test(test_alias_range SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_alias_range.cpp INTERNAL)
list(APPEND KVELO_CUSTOM_TESTS test_alias_range.cpp)
