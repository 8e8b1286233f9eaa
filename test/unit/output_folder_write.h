// Test helper shared by the output-folder tests of both platforms: one new file
// made through OutputFolder with a text in it. Test threads only.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/output_folder.h"

// Creates name in the folders below the folder's root and writes text into
// it; the path it got, or "" when the create failed.
inline std::wstring WriteNewFile(platform::OutputFolder& folder, const std::vector<std::wstring>& folders,
                                 const std::wstring& name, const std::string& text) {
  platform::NewFile made;
  uint32_t code = 0;
  if (!folder.CreateNewFile(folders, name, made, code)) return L"";
  std::fwrite(text.data(), 1, text.size(), made.file);
  std::fclose(made.file);
  return made.path;
}
