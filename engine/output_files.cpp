#include "engine/output_files.h"

#include <iostream>

#include "platform/platform.h"
#include "platform/unique_name.h"
#include "platform/text.h"

std::wstring WidePath(const std::string& utf8) { return Utf8ToWide(utf8); }

bool WriteFound(RecordCopier& copier, const RecordSource& source, platform::OutputFolder& folder, std::wstring& path) {
  path.clear();
  const std::wstring name = WidePath(source.name);
  if (name.empty() || name.find_first_of(L"/\\") != std::wstring::npos || name == L"." || name == L"..") return false;
  platform::NewFile made;
  uint32_t code = 0;
  if (!folder.CreateNewFile({}, name, made, code)) return false;
  bool whole = copier.Copy(source, made.file) && platform::FileStillNamed(made.file);
  whole = std::fclose(made.file) == 0 && whole;
  if (!whole && folder.RenameFile({}, made, platform::PartialFileName(made.name)))
    std::cerr << "engine: " << source.name << " was cut short; what was read is kept as " << WideToUtf8(made.name)
              << "\n";
  path = made.path;
  return whole;
}
