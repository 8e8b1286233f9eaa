// Catalog: the found files of the current scan and everything kept about them:
// the nine record lists, the filter settings, the selection of the engine's own
// records, the positions of the incremental feeds and the running totals that
// the summary reports. DiskAddon owns one.
//
// Threads: the scan thread and the deep-scan poll (timer thread) append; the
// JavaScript thread reads, filters, sorts, flags and clears; the recovery and
// preview workers read. Every list and field below says which mutex guards it.
//
// Lock order: filesMutex, then filterMutex. filesMutex guards the eight source
// lists (all files, the five kind lists, the quick-scan and engine lists), the
// totals and the feed state, and is held for every append to the record store,
// which holds each record once for all nine lists; filterMutex guards the
// filtered list and the name suffix of the filter. A holder of either lock
// reads the records of the lists that lock guards: a record never changes or
// moves once stored, and was stored before any list named it. Code that needs
// both takes filesMutex first; nothing takes them the other way round, and
// nothing calls the engine or Node-API's callbacks while holding either. The four filter numbers are atomics written
// under filterMutex with the suffix, so a holder of filterMutex sees one
// consistent setting.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/recover_engine.h"
#include "platform/disk_layout.h"
#include "platform/mutex.h"
#include "tavrodisk/catalog/display_paths.h"
#include "tavrodisk/catalog/extension_counts.h"
#include "tavrodisk/catalog/filter.h"
#include "tavrodisk/catalog/record_store.h"
#include "tavrodisk/catalog/selection.h"
#include "tavrodisk/file_record.h"
#include "tavrodisk/scanned_disk.h"

// The source lists, numbered as the filter's type classes 0 to 7 name them.
enum CatalogList : int {
  kAllList = 0,   // vecAllFiles: every record
  kVideoList,     // vecVideo
  kImageList,     // vecImage
  kAudioList,     // vecAudio
  kDocumentList,  // vecDocument
  kOtherList,     // vecOther
  kKnownList,     // vecKnownFiles: the quick scan's records
  kUnknownList,   // vecUnknownFiles: the engine's records
  kListCount
};

// The kind list that holds a record: video, picture and audio by its kind, any
// other kind by its document flag.
CatalogList KindList(const FileRecord& record);

// The number the catalog hands out for a quick-scan record: its metadata
// address plus the ordinal of the file system the scan found it on (from 0)
// times 2^40. Unique within one scan's catalog, where metadata addresses repeat
// across file systems, and still a safe JavaScript integer for 8,192 file
// systems; a disk with one file system keeps the plain addresses.
uint64_t QuickScanFileNumber(uint64_t metaAddress, uint32_t fileSystemOrdinal);
// The metadata address back from such a number, to open the file by.
uint64_t MetaAddressOf(uint64_t fileNumber);

// The five kind counters that the summaries and the feed report, in their
// order: video, audio, picture, document, other.
constexpr int kKindCounterCount = 5;
extern const char* const kKindCounterKeys[kKindCounterCount];  // "countofvideo", ...
// A record's slot among them; -1 for a kind outside the four.
int KindCounterSlot(uint32_t filetype, uint32_t document);

// Where the scan that filled the quick-scan list read its records: the target
// it was given, whether its retry walked the whole disk instead, so that the
// records' offsets are inside that disk, and which disk that device was. A disk
// number or volume root names a place that another disk may take later; the
// identity tells them apart (empty when the device could not be identified).
struct CatalogSource {
  std::string volume = "-";  // a volume root or "-"
  int32_t disk = -1;
  bool wholeDiskRetry = false;
  platform::DiskIdentity identity;
  // The devices that the engine's deep scan of this catalog may have read its
  // records from, each with the disk that stood there when it began.
  std::vector<ScannedDevice> engineDevices;
  // What GetFiles puts before the records' folder paths.
  DisplayPrefixes prefixes;
};

class Catalog {
 public:
  using Batch = std::vector<FileRecord>;

  Catalog();

  Mutex filesMutex;
  Mutex filterMutex ACQUIRED_AFTER(filesMutex);

  // --- filter settings ---
  std::atomic<int32_t> filter_sort{0};
  std::atomic<int32_t> filter_time{0};
  std::atomic<int32_t> filter_type{0};
  std::atomic<int32_t> filter_size{0};
  // Stores the four numbers, and the suffix unless it is null.
  void StoreFilter(int32_t sort, int32_t time, int32_t type, int32_t size, const std::string* suffix)
      EXCLUDES(filterMutex);
  // The record passes the type, size and time classes.
  bool FilterMatch(const FileRecord& record) const REQUIRES(filterMutex);
  // As FilterMatch with the type part from category (1 to 5), except while the
  // type class is 6 or 7, which then decide by OrphanFile.
  bool FilterMatchCategory(const FileRecord& record, int category) const REQUIRES(filterMutex);
  // The size and time classes alone, on an engine record; a time class outside
  // 0 to 7 sets no time condition here.
  bool EngineRecordMatch(const EngineFileRecord* items, int index) const;

  // --- the lists ---
  const RecordList& List(CatalogList which) const REQUIRES(filesMutex) { return m_lists[which]; }
  const RecordList& Filtered() const REQUIRES(filterMutex) { return vecAllFiles_Filter; }
  // Stores a record and lists it, flagged as selected says, in its source list
  // (kKnownList or kUnknownList), in the list of all files, in its kind list
  // and, when it passes the filter, in the filtered list.
  void Append(FileRecord record, CatalogList source, bool selected) REQUIRES(filesMutex) EXCLUDES(filterMutex);
  // The same for a batch of unselected quick-scan records, under one taking of
  // each lock; empties the batch.
  void AppendQuickScan(Batch& batch) EXCLUDES(filesMutex, filterMutex);
  // Empties all nine lists with their totals and histograms. The records go
  // into released, to be freed once the locks are given back, so that the scan
  // thread and the poll are not held up while a large catalog goes.
  void Clear(RecordStore& released) REQUIRES(filesMutex, filterMutex);
  // Rebuilds the filtered list from the source list that the type class names.
  void RebuildFiltered() REQUIRES(filesMutex, filterMutex);
  // Sorts the filtered list by sort type 1 to 6; false for any other type. A
  // list already in that ascending order is left as it is, and a list in the
  // ascending order of a descending sort's key is reversed: the same result as
  // sorting it again.
  bool SortFiltered(int32_t sortType) REQUIRES(filterMutex);

  // --- flags of the catalog's records ---
  // Flags the first record of a list that match() accepts.
  template <class Match>
  void FlagFirst(CatalogList which, bool selected, Match match) REQUIRES(filesMutex) {
    for (size_t i = 0; i < m_lists[which].size(); ++i)
      if (match(m_lists[which][i])) return SetFlag(which, i, selected);
  }
  template <class Match>
  void FlagFirstFiltered(bool selected, Match match) REQUIRES(filterMutex) {
    for (size_t i = 0; i < vecAllFiles_Filter.size(); ++i)
      if (match(vecAllFiles_Filter[i])) return vecAllFiles_Filter.SetSelected(i, selected);
  }
  // Flags every record of a list, or only those that pass the filter.
  void FlagAll(CatalogList which, bool selected) REQUIRES(filesMutex);
  void FlagPassing(CatalogList which, bool selected) REQUIRES(filesMutex, filterMutex);
  void FlagPassingFiltered(bool selected) REQUIRES(filterMutex);
  // Flags the records of a kind list (category 1 to 5) that FilterMatchCategory passes.
  void FlagPassingCategory(int category, bool selected) REQUIRES(filesMutex, filterMutex);

  // --- what the summary reports, kept up to date by every change above ---
  struct Totals {
    uint64_t size = 0;  // of every record of vecAllFiles
    uint64_t selectedCount = 0;
    uint64_t selectedSize = 0;
  };
  const Totals& AllFilesTotals() const REQUIRES(filesMutex) { return m_allTotals; }
  // The histogram of kVideoList, kImageList or kAudioList.
  const ExtensionHistogram& Histogram(CatalogList which) const REQUIRES(filesMutex);

  // Bytes of every selected record, each counted once: the quick-scan records
  // flagged in vecKnownFiles, each at most the size of its file system (a copy
  // never writes more than that, whatever a size field claims: the rest is a
  // sparse tail), and the engine records flagged in vecUnknownFiles or selected
  // in map_selectfiles (the same record by its name in both).
  uint64_t SelectedBytesOfBothSides() const REQUIRES(filesMutex);
  // Notes the byte size of the file system that the scan walks at offset.
  void NoteFileSystem(int64_t offset, uint64_t bytes) REQUIRES(filesMutex) { m_fileSystemBytes[offset] = bytes; }

  // --- selection of the engine's own records and the feeds' state ---
  int64_t countofselected GUARDED_BY(filesMutex) = 0;
  int64_t sizeofselected GUARDED_BY(filesMutex) = 0;
  EngineSelectionMap map_selectfiles GUARDED_BY(filesMutex);
  // GetProgressAndNewFiles: the first quick-scan record not yet handed out, the
  // running byte total, the cumulative counts per kind (video, audio, picture,
  // document, other), the last batch's size and the unknown count (always 0).
  uint32_t m_tskNextIndex GUARDED_BY(filesMutex) = 0;
  int64_t m_totalSize GUARDED_BY(filesMutex) = 0;
  std::array<int32_t, 5> m_tskCategoryTotals GUARDED_BY(filesMutex){};
  uint32_t count_of_known GUARDED_BY(filesMutex) = 0;
  uint32_t count_of_unknown GUARDED_BY(filesMutex) = 0;
  // The engine feed of GetInfoWhenSelect_QX and the import: the engine's lists
  // as last read, what was counted of each, and the count last reported.
  EngineFileList* pFileImage GUARDED_BY(filesMutex) = nullptr;
  EngineFileList* pFileVideo GUARDED_BY(filesMutex) = nullptr;
  EngineFileList* pFileAudio GUARDED_BY(filesMutex) = nullptr;
  EngineFileList* pFileOther GUARDED_BY(filesMutex) = nullptr;
  int32_t preCountOfImage GUARDED_BY(filesMutex) = 0;
  int32_t preCountOfVideo GUARDED_BY(filesMutex) = 0;
  int32_t preCountOfAudio GUARDED_BY(filesMutex) = 0;
  int32_t preCountOfOther GUARDED_BY(filesMutex) = 0;
  uint32_t m_lastEngineCount GUARDED_BY(filesMutex) = 0;
  // Set when the engine phase begins: swallows the first SetFilter_QX reset.
  bool m_filterResetGuard GUARDED_BY(filesMutex) = false;
  // Records of each engine list already imported by the deep-scan poll (picture,
  // video, audio, other). The engine phase's own: zeroed only when it starts, so
  // the resets of SetFilter_QX and SelectWholeFile_QX and the counting of
  // GetInfoWhenSelect_QX (which use preCountOf*) neither re-import nor skip records.
  std::array<int32_t, 4> m_importedCount GUARDED_BY(filesMutex){};
  // Where the quick-scan records were read from.
  CatalogSource source GUARDED_BY(filesMutex);

  // Sends the engine feed back to its start, so that the next poll counts every
  // engine record as new.
  void RestartEngineFeed() REQUIRES(filesMutex);

 private:
  void SetFlag(CatalogList which, size_t i, bool selected) REQUIRES(filesMutex);
  // Stores the record and lists it under filesMutex; its position, or false
  // when the store is full. The caller lists it in the filtered list.
  bool StoreAndList(FileRecord&& record, CatalogList source, bool selected, uint32_t& position) REQUIRES(filesMutex);
  bool SizeAndTimeMatch(int64_t size, int64_t time, bool timeClassesOnly) const;

  // Appended under filesMutex, read under either lock (see the lock order).
  RecordStore m_store;
  std::array<RecordList, kListCount> m_lists GUARDED_BY(filesMutex);
  RecordList vecAllFiles_Filter GUARDED_BY(filterMutex);
  // The sort type the filtered list is in; 0 once it may be in none.
  int32_t m_filteredOrder GUARDED_BY(filterMutex) = 0;
  std::string m_filterSuffix GUARDED_BY(filterMutex);
  const SizeLimits m_sizeBucketLimits{524288, 1048576, 536870912, 1073741824};
  Totals m_allTotals GUARDED_BY(filesMutex);
  std::array<ExtensionCounts, 3> m_histograms GUARDED_BY(filesMutex);              // video, image, audio
  std::unordered_map<int64_t, uint64_t> m_fileSystemBytes GUARDED_BY(filesMutex);  // by imgoffset
};
