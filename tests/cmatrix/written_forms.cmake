# The writer/reader pairs read the codes the sparse readers raise through the library's internal
# error hook.
kvelo_add_test(test_written_forms SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_written_forms.cpp INTERNAL)
list(APPEND KVELO_CUSTOM_TESTS test_written_forms.cpp)
