// Files that the engine writes: recovered files in the recovery folder and
// preview copies in the temporary folder, through platform::OutputFolder, so
// that a file is always created new under the first free form of its name,
// nothing outside the folder is reached however the folder changes meanwhile,
// and a copy that is not whole never bears the file's own name. One run, one
// thread.
#pragma once

#include <string>

#include "engine/record_copy.h"
#include "platform/output_folder.h"

// The engine's folder texts are UTF-8 (the ANSI code page on Linux); the
// platform layer takes wide paths, converted as it converts them back.
std::wstring WidePath(const std::string& utf8);

// Writes one found file into folder as a new file; true only when every byte of
// it was read and written. A copy cut short stays, under PartialFileName; path
// receives where the file (or what was made of it) is, empty when nothing was.
bool WriteFound(RecordCopier& copier, const RecordSource& source, platform::OutputFolder& folder, std::wstring& path);
