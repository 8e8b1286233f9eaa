#include "tavrodisk/catalog/records.h"

#include <cstring>

#include "platform/file_kinds.h"

FileRecord MakeQuickScanRecord(const std::string& entryName, const SharedString& folderPath, int64_t size,
                               int64_t mtime, uint64_t metaAddress, int64_t imgoffset) {
  FileRecord record;
  std::string name = LowerExt(entryName);
  const FileKind kind = KindOfName(name);
  record.filename = std::move(name);
  record.filesize = size;
  record.filetime = mtime;
  record.filetype = kind.filetype;
  record.document = kind.document;
  record.filenumber = metaAddress;
  record.imgoffset = imgoffset;
  record.filepath = folderPath;
  record.OrphanFile = false;
  return record;
}

FileRecord MakeEngineFileRecord(const EngineFileRecord& source) {
  FileRecord record;
  // The engine promises a NUL inside the field; a record without one is cut at
  // the field's end rather than read past it.
  record.filename.assign(source.name, strnlen(source.name, sizeof(source.name)));
  record.filesize = source.size;
  record.filetime = source.time;
  record.filetype = static_cast<uint32_t>(source.filetype);
  record.document = static_cast<uint32_t>(source.document);
  record.filenumber = static_cast<uint64_t>(static_cast<int64_t>(source.filenumber));
  return record;
}
