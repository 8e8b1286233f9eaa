// The file filter and the sort of the filtered list: the JavaScript methods
// SetFilter, SetFilter_QX and SortFiles and the rebuild of vecAllFiles_Filter.
// The settings and the predicates that the scan, the import, the feed and the
// selection apply to records belong to the catalog (catalog.h).
#include <iostream>

#include "platform/log_line.h"
#include "tavrodisk/disk_addon.h"

void DiskAddon::StoreFilterSettings(const Napi::CallbackInfo& info, bool withSuffix) {
  const int32_t sort = info[0].As<Napi::Number>().Int32Value();
  const int32_t time = info[1].As<Napi::Number>().Int32Value();
  const int32_t type = info[2].As<Napi::Number>().Int32Value();
  const int32_t size = info[3].As<Napi::Number>().Int32Value();
  const std::string suffix = withSuffix ? info[4].As<Napi::String>().Utf8Value() : std::string();
  m_catalog.StoreFilter(sort, time, type, size, withSuffix ? &suffix : nullptr);
  LogLine() << "filter_sort=" << sort << " filter_time=" << time << " filter_type=" << type << " filter_size=" << size
            << "\n";
}

Napi::Value DiskAddon::SetFilter(const Napi::CallbackInfo& info) {
  LogLine() << "SetFilter_TSK() call \n";
  StoreFilterSettings(info, true);
  SetFilter_New();
  LogLine() << "End SetFilter_TSK() call \n";
  return Napi::String::New(info.Env(), "world");
}

Napi::Value DiskAddon::SetFilter_QX(const Napi::CallbackInfo& info) {
  LogLine() << "SetFilter_QX() call \n";
  StoreFilterSettings(info, false);
  // The first reset after an engine phase began is swallowed by the guard.
  MutexLock files(m_catalog.filesMutex);
  if (m_catalog.m_filterResetGuard) {
    m_catalog.m_filterResetGuard = false;
  } else {
    m_catalog.RestartEngineFeed();
    m_catalog.m_tskNextIndex = 0;
  }
  return Napi::String::New(info.Env(), "world");
}

void DiskAddon::SetFilter_New() {
  LogLine() << "SetFilter_New() call \n";
  size_t size = 0;
  {
    MutexLock files(m_catalog.filesMutex);
    MutexLock filter(m_catalog.filterMutex);
    m_catalog.RebuildFiltered();
    size = m_catalog.Filtered().size();
  }
  LogLine() << "End SetFilter_New() call vecAllFiles_Filter.size=" << size << "\n";
}

Napi::Value DiskAddon::SortFiles(const Napi::CallbackInfo& info) {
  const int32_t sortType = info[0].As<Napi::Number>().Int32Value();
  {
    MutexLock filter(m_catalog.filterMutex);
    m_catalog.SortFiltered(sortType);
  }
  return Napi::String::New(info.Env(), "SortFiles");
}
