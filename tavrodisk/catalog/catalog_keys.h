// Small texts of the catalog queries: the extension histogram of a list and the
// random tail of a file's unique id. Any thread.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "tavrodisk/file_record.h"

// Extension histogram: the text after the last "." of each name ("" for a name
// without a dot or ending in one), counted byte for byte.
std::string ExtensionKey(const std::string& name);
std::unordered_map<std::string, uint32_t> CountExtensions(const std::vector<FileRecord>& list);

// Five characters drawn from 0-9, A-Z, a-z, from a generator seeded afresh.
std::string RandomIdSuffix();
