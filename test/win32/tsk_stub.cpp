// A stand-in libtsk.dll for the 32-bit Windows build, made because no Windows
// build of The Sleuth Kit exists on the build machine. It is the one stand-in for
// The Sleuth Kit in this project, and only the Windows load test
// (test/win32/module-load.test.js) runs it: it exports the functions that the
// module and the engine import, and every one fails as The Sleuth Kit fails
// when it cannot open anything, with an error that tsk_error_get() reports. So
// the load test covers what needs no file system; scans, recovery and preview
// are tested on Linux against the real library.
// The error text is per thread, as in The Sleuth Kit.
#include <tsk/libtsk.h>

#include <cstdio>

namespace {

thread_local uint32_t t_error = 0;
constexpr char kMessage[] = "The Sleuth Kit is not part of this Windows test build";

template <typename T>
T Fail(uint32_t error, T result) {
  t_error = error;
  return result;
}

}  // namespace

extern "C" {

__declspec(dllexport) const char* tsk_error_get() { return t_error != 0 ? kMessage : nullptr; }
__declspec(dllexport) void tsk_error_reset() { t_error = 0; }
__declspec(dllexport) void tsk_error_print(FILE* stream) {
  if (t_error != 0) std::fprintf(stream, "%s\n", kMessage);
}
// The callers' own errors (a refused file-system type) keep the one message here.
__declspec(dllexport) void tsk_error_set_errno(uint32_t error) { t_error = error; }
__declspec(dllexport) void tsk_error_set_errstr(const char*, ...) {}

__declspec(dllexport) TSK_IMG_INFO* tsk_img_open_utf8_sing(const char*, TSK_IMG_TYPE_ENUM, unsigned int) {
  return Fail<TSK_IMG_INFO*>(TSK_ERR_IMG_OPEN, nullptr);
}
__declspec(dllexport) void tsk_img_close(TSK_IMG_INFO*) {}
__declspec(dllexport) ssize_t tsk_img_read(TSK_IMG_INFO*, TSK_OFF_T, char*, size_t) {
  return Fail<ssize_t>(TSK_ERR_IMG_READ, -1);
}

__declspec(dllexport) TSK_VS_INFO* tsk_vs_open(TSK_IMG_INFO*, TSK_DADDR_T, TSK_VS_TYPE_ENUM) {
  return Fail<TSK_VS_INFO*>(TSK_ERR_VS_UNKTYPE, nullptr);
}
__declspec(dllexport) void tsk_vs_close(TSK_VS_INFO*) {}
__declspec(dllexport) uint8_t
    tsk_vs_part_walk(TSK_VS_INFO*, TSK_PNUM_T, TSK_PNUM_T, TSK_VS_PART_FLAG_ENUM, TSK_VS_PART_WALK_CB, void*) {
  return Fail<uint8_t>(TSK_ERR_VS_WALK_RNG, 1);
}

__declspec(dllexport) TSK_FS_INFO* tsk_fs_open_img(TSK_IMG_INFO*, TSK_OFF_T, TSK_FS_TYPE_ENUM) {
  return Fail<TSK_FS_INFO*>(TSK_ERR_FS_UNKTYPE, nullptr);
}
__declspec(dllexport) void tsk_fs_close(TSK_FS_INFO*) {}
__declspec(dllexport) const char* tsk_fs_type_toname(TSK_FS_TYPE_ENUM) { return "unsupported"; }
__declspec(dllexport) uint8_t
    tsk_fs_dir_walk(TSK_FS_INFO*, TSK_INUM_T, TSK_FS_DIR_WALK_FLAG_ENUM, TSK_FS_DIR_WALK_CB, void*) {
  return Fail<uint8_t>(TSK_ERR_FS_WALK_RNG, 1);
}
__declspec(dllexport) uint8_t tsk_fs_block_walk(TSK_FS_INFO*, TSK_DADDR_T, TSK_DADDR_T, TSK_FS_BLOCK_WALK_FLAG_ENUM,
                                                TSK_FS_BLOCK_WALK_CB, void*) {
  return Fail<uint8_t>(TSK_ERR_FS_WALK_RNG, 1);
}
__declspec(dllexport) TSK_FS_FILE* tsk_fs_file_open_meta(TSK_FS_INFO*, TSK_FS_FILE*, TSK_INUM_T) {
  return Fail<TSK_FS_FILE*>(TSK_ERR_FS_INODE_NUM, nullptr);
}
__declspec(dllexport) void tsk_fs_file_close(TSK_FS_FILE*) {}
__declspec(dllexport) ssize_t tsk_fs_file_read(TSK_FS_FILE*, TSK_OFF_T, char*, size_t, TSK_FS_FILE_READ_FLAG_ENUM) {
  return Fail<ssize_t>(TSK_ERR_FS_READ, -1);
}
__declspec(dllexport) const TSK_FS_ATTR* tsk_fs_file_attr_get(TSK_FS_FILE*) {
  return Fail<const TSK_FS_ATTR*>(TSK_ERR_FS_ATTR_NOTFOUND, nullptr);
}
__declspec(dllexport) uint8_t tsk_fs_file_walk(TSK_FS_FILE*, TSK_FS_FILE_WALK_FLAG_ENUM, TSK_FS_FILE_WALK_CB, void*) {
  return Fail<uint8_t>(TSK_ERR_FS_WALK_RNG, 1);
}

}  // extern "C"
