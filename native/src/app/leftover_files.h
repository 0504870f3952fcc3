// A write killed mid-way (a crash, a kill, a power cut) leaves its replacement
// file beside the target for good. The data folder's are removed at each start;
// the report folder's go when the next report is written there.
#pragma once

namespace ambertide::app {

// Only leftovers of the files the program replaces whole in the data folder:
// the database's own files and anything else there stay. Never fails: a
// leftover that cannot be removed stays, and without a data folder there is
// nothing to do.
void remove_data_folder_leftovers();

}  // namespace ambertide::app
