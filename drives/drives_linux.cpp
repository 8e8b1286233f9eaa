#include "drives/drive_record.h"

std::vector<DriveRecord> EnumerateDiskDrives() { return {}; }
