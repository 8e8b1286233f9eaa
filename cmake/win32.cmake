# What the 32-bit Windows build needs beyond the sources (included by the top
# CMakeLists.txt when the target is Windows):
# - The Sleuth Kit's headers. No Windows build of libtsk exists on the build
#   machine: its headers come from Debian's libtsk-dev (they carry their own
#   Windows branch), and the library linked is test/win32/tsk_stub, a DLL of the
#   same name that fails every call (see there). A real Windows libtsk.dll
#   replaces it beside the module.
# - Node-API and libuv from the host process: a delay-import library for the
#   functions of node-api-headers' .def file and of cmake/host_libuv.def,
#   resolved by platform/node_host_win32.cpp.
# - A 64-bit time_t, the runtime linked in, so the DLLs need no MinGW DLLs.

# time_t of 64 bits, as the MSVC runtime and a Visual Studio build of libtsk
# use: with 32 bits every date after January 2038 is lost.
add_compile_definitions(__MINGW_USE_VC2005_COMPAT _WIN32_WINNT=0x0601 UNICODE _UNICODE)
add_compile_options(-Werror)
# The runtime linked into each DLL, the stand-in libtsk.dll too.
add_link_options(-static)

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


# libuv's headers, for the few libuv calls the module makes on the host's event
# loop: Debian's libuv1-dev carries the Windows branch, and the host exports the
# functions (cmake/host_libuv.def lists those the module uses).
set(UV_HEADERS_DIR "/usr/include" CACHE PATH "Folder of libuv's headers (uv.h and uv/)")
file(CREATE_LINK "${UV_HEADERS_DIR}/uv.h" "${tsk_include_root}/uv.h" SYMBOLIC)
file(CREATE_LINK "${UV_HEADERS_DIR}/uv" "${tsk_include_root}/uv" SYMBOLIC)
add_library(host_libuv_headers INTERFACE)
target_include_directories(host_libuv_headers SYSTEM INTERFACE "${tsk_include_root}")

# Node-API's and libuv's functions, imported from "node.exe" on first use; the
# hook maps that name to the process's own executable, whatever the host is
# called.
execute_process(COMMAND node -p "require('node-api-headers').def_paths.node_api_def"
                WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
                OUTPUT_VARIABLE node_api_def OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
get_filename_component(node_api_def "${node_api_def}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
file(READ "${node_api_def}" host_def)
file(READ "${CMAKE_CURRENT_SOURCE_DIR}/cmake/host_libuv.def" host_libuv_def)
string(APPEND host_def "\n${host_libuv_def}")
set(host_def_file "${CMAKE_BINARY_DIR}/node_host.def")
file(WRITE "${host_def_file}.new" "${host_def}")
file(COPY_FILE "${host_def_file}.new" "${host_def_file}" ONLY_IF_DIFFERENT)
set(node_delay_lib "${CMAKE_BINARY_DIR}/libnode_host_delay.a")
add_custom_command(OUTPUT "${node_delay_lib}"
                   COMMAND ${CMAKE_DLLTOOL} -d "${host_def_file}" -y "${node_delay_lib}"
                   DEPENDS "${host_def_file}" VERBATIM)
add_custom_target(node_api_delay DEPENDS "${node_delay_lib}")
