#include "tavrodisk/catalog/extension_counts.h"

#include <string_view>

#include "tavrodisk/catalog/catalog_keys.h"

void ExtensionCounts::Count(const std::string& name) {
  const std::string_view key = ExtensionKeyIn(name);
  for (Recent& recent : m_recent)
    if (recent.count != nullptr && recent.key == key) return void(++*recent.count);
  uint32_t& count = m_histogram[std::string(key)];
  ++count;
  Recent& replaced = m_recent[m_nextRecent];
  m_nextRecent = (m_nextRecent + 1) % kRecent;
  replaced.key.assign(key.data(), key.size());
  replaced.count = &count;
}

void ExtensionCounts::Clear() {
  m_histogram.clear();
  m_recent = {};
  m_nextRecent = 0;
}
