# What the 32-bit Windows build needs beyond the sources (included by the top
# CMakeLists.txt when the target is Windows):
# - The Sleuth Kit's headers. No Windows build of libtsk exists on the build
#   machine: its headers come from Debian's libtsk-dev (they carry their own
#   Windows branch), and the library linked is test/win32/tsk_stub, a DLL of the
#   same name that fails every call (see there). A real Windows libtsk.dll
#   replaces it beside the module.
# - Node-API from the host process: a delay-import library for the functions of
#   node-api-headers' .def files, resolved by platform/node_host_win32.cpp.
# - A 64-bit time_t, the runtime linked in, so the DLLs need no MinGW DLLs.

set(TSK_HEADERS_DIR "/usr/include/tsk" CACHE PATH "Folder of The Sleuth Kit's headers (tsk/libtsk.h)")
# Only tsk/ is put on the include path: the rest of /usr/include is Linux's.
set(tsk_include_root "${CMAKE_BINARY_DIR}/tsk-include")
file(MAKE_DIRECTORY "${tsk_include_root}")
file(CREATE_LINK "${TSK_HEADERS_DIR}" "${tsk_include_root}/tsk" SYMBOLIC)

add_library(tsk SHARED ${CMAKE_CURRENT_SOURCE_DIR}/test/win32/tsk_stub.cpp)
set_target_properties(tsk PROPERTIES PREFIX "lib")
target_include_directories(tsk SYSTEM PUBLIC "${tsk_include_root}")
add_library(PkgConfig::TSK INTERFACE IMPORTED)
target_link_libraries(PkgConfig::TSK INTERFACE tsk)

# time_t of 64 bits, as the MSVC runtime and a Visual Studio build of libtsk
# use: with 32 bits every date after January 2038 is lost.
add_compile_definitions(__MINGW_USE_VC2005_COMPAT _WIN32_WINNT=0x0601 UNICODE _UNICODE)
add_compile_options(-Werror)
add_link_options(-static)

# Node-API's functions, imported from "node.exe" on first use; the hook maps that
# name to the process's own executable, whatever the host is called.
execute_process(COMMAND node -p "require('node-api-headers').def_paths.node_api_def"
                WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
                OUTPUT_VARIABLE node_api_def OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
get_filename_component(node_api_def "${node_api_def}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
set(node_delay_lib "${CMAKE_BINARY_DIR}/libnode_api_delay.a")
add_custom_command(OUTPUT "${node_delay_lib}"
                   COMMAND ${CMAKE_DLLTOOL} -d "${node_api_def}" -y "${node_delay_lib}"
                   DEPENDS "${node_api_def}" VERBATIM)
add_custom_target(node_api_delay DEPENDS "${node_delay_lib}")
