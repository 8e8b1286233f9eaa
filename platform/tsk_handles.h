// Owning holders for The Sleuth Kit's handles, for the module, the engine and the
// benchmarks alike: each closes its handle exactly once, on every path. Header
// only, needing nothing but libtsk's headers. A holder is used by the one thread
// that opened it. (libtsk's own C++ API already takes the names TskImgInfo,
// TskVsInfo and TskFsInfo.)
#pragma once

#include <tsk/libtsk.h>

#include <memory>

struct TskImgCloser {
  void operator()(TSK_IMG_INFO* img) const { tsk_img_close(img); }
};
struct TskVsCloser {
  void operator()(TSK_VS_INFO* vs) const { tsk_vs_close(vs); }
};
struct TskFsCloser {
  void operator()(TSK_FS_INFO* fs) const { tsk_fs_close(fs); }
};
struct TskFileCloser {
  void operator()(TSK_FS_FILE* file) const { tsk_fs_file_close(file); }
};

using TskImgHandle = std::unique_ptr<TSK_IMG_INFO, TskImgCloser>;
using TskVsHandle = std::unique_ptr<TSK_VS_INFO, TskVsCloser>;
using TskFsHandle = std::unique_ptr<TSK_FS_INFO, TskFsCloser>;
using TskFileHandle = std::unique_ptr<TSK_FS_FILE, TskFileCloser>;
