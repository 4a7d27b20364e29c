# The message tool's header as a host compiles it, with -Wnon-virtual-dtor and the other
# warnings a host may switch on made errors: g++ always, clang++ where it is installed.
set(_msg_hdr_flags -std=c++17 -Wall -Wextra -Wnon-virtual-dtor -Wdelete-non-virtual-dtor -Werror -fsyntax-only
    -I${PROJECT_SOURCE_DIR}/include -I${KVELO_GENERATED_INCLUDE})
add_test(NAME test_C_MessageTool_header_gxx
         COMMAND ${CMAKE_CXX_COMPILER} ${_msg_hdr_flags} ${CMAKE_CURRENT_LIST_DIR}/msgtool_host_header.cpp)
find_program(KVELO_RUNTIME_CLANGXX NAMES clang++)
if(KVELO_RUNTIME_CLANGXX)
  add_test(NAME test_C_MessageTool_header_clang
           COMMAND ${KVELO_RUNTIME_CLANGXX} ${_msg_hdr_flags} ${CMAKE_CURRENT_LIST_DIR}/msgtool_host_header.cpp)
endif()
