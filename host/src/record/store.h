#pragma once
// The recordings list on disk: one JSON file in the host's configuration folder (0600, replaced
// whole on every write), holding the recordings, the scheduled items and the chosen folder.

#include "base/result.h"
#include "record/plan.h"

#include <filesystem>
#include <string>
#include <vector>

namespace ovz::record {

struct StoreData {
    std::vector<Recording> items;
    std::string folder; // empty: the default folder
};

// Reads the store. A missing file is an empty store; a file that cannot be read as one is renamed
// aside (name + ".corrupt") and logged, and the store starts empty.
StoreData load_store(const std::filesystem::path& file);

// Writes the store atomically (temporary file, fsync, rename).
Result<void> save_store(const std::filesystem::path& file, const StoreData& data);

// The store's text (the order of the items kept).
std::string store_text(const StoreData& data);
// The store from its text; an error for text that is not one.
Result<StoreData> parse_store(const std::string& text);

} // namespace ovz::record
