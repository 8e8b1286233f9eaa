#include "tavrodisk/catalog/catalog_keys.h"

#include <random>

std::string_view ExtensionKeyIn(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return std::string_view();
  return std::string_view(name).substr(dot + 1);
}

std::string ExtensionKey(const std::string& name) { return std::string(ExtensionKeyIn(name)); }

std::string RandomIdSuffix() {
  static const char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  // The device stays open per thread: opening it costs more than the rest of
  // the call, and a page of files draws fifty suffixes.
  thread_local std::random_device device;
  std::mt19937 generator(device());
  std::uniform_int_distribution<int> pick(0, 61);
  std::string suffix;
  for (int i = 0; i < 5; ++i) suffix.push_back(kAlphabet[pick(generator)]);
  return suffix;
}
