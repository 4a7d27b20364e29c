# test_m_memory reads the error codes through the library's internal error hook.
kvelo_add_test(test_m_memory SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_m_memory.cpp INTERNAL)
list(APPEND KVELO_CUSTOM_TESTS test_m_memory.cpp)
# The record makers run short of library heap at each block: the heap's internal block count.
kvelo_add_test(test_cmatrix_heap_sweep SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_cmatrix_heap_sweep.cpp INTERNAL)
list(APPEND KVELO_CUSTOM_TESTS test_cmatrix_heap_sweep.cpp)
