// Test helper of the Windows tests: a whole file's bytes by its wide path.
// Test threads only.
#pragma once

#include <cstdio>
#include <string>

// The file's bytes, or "<missing>" when it cannot be opened.
inline std::string ReadAll(const std::wstring& path) {
  std::string bytes;
  FILE* file = _wfopen(path.c_str(), L"rb");
  if (file == nullptr) return "<missing>";
  char buffer[256];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0) bytes.append(buffer, n);
  std::fclose(file);
  return bytes;
}
