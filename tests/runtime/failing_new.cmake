# Tests that run library code short of memory through the replaced operator new of
# failing_new.cpp and otherwise go through the exported interface.
foreach(_t test_C_Algorithm test_C_TimeManager_dump test_C_TimeManager_names_nomem
           test_C_MessageTool_nomem_routes)
  kvelo_add_test(${_t} SOURCES ${CMAKE_CURRENT_LIST_DIR}/${_t}.cpp
                 ${CMAKE_CURRENT_LIST_DIR}/failing_new.cpp)
  list(APPEND KVELO_CUSTOM_TESTS ${_t}.cpp)
endforeach()
# Hash table statistics short of library heap: the heap's internal block count, which only the
# static library reaches.
kvelo_add_test(test_hash_util_nomem SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_hash_util_nomem.cpp INTERNAL)
list(APPEND KVELO_CUSTOM_TESTS test_hash_util_nomem.cpp)
