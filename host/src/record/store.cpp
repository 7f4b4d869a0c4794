/*
 * Turns the recordings list into one JSON text and back, and keeps that text on disk. load_store
 * reads and parses the file, moving an unparseable one aside. save_store writes store_text through
 * an atomic replace, then restricts the file to its owner.
 */
#include "record/store.h"

#include "base/host_log.h"
#include "base/paths.h"

#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace ovz::record {

using nlohmann::json;

std::string store_text(const StoreData& data)
{
    json items = json::array();
    for (const Recording& r : data.items) items.push_back(store_json(r));
    // The text is indented by one space. Invalid UTF-8 is replaced rather than thrown on, so odd
    // titles cannot make a save fail.
    return json { { "version", 1 }, { "folder", data.folder }, { "items", std::move(items) } }.dump(1, ' ', false, json::error_handler_t::replace) + "\n";
}

Result<StoreData> parse_store(const std::string& text)
{
    // Parsed without exceptions: text that is not JSON yields a discarded value.
    json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return fail("not JSON");
    auto items = doc.find("items");
    if (items == doc.end() || !items->is_array()) return fail("no items");
    StoreData data;
    if (auto folder = doc.find("folder"); folder != doc.end() && folder->is_string()) data.folder = folder->get<std::string>();
    for (const json& item : *items) {
        auto r = from_store_json(item);
        // One unreadable item rejects the whole store.
        if (!r) return fail("an item: " + r.error());
        data.items.push_back(std::move(*r));
    }
    return data;
}

StoreData load_store(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    // A missing or unopenable file gives an empty store and is left where it is.
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    auto data = parse_store(text.str());
    if (data) return std::move(*data);
    std::filesystem::path aside = file;
    aside += ".corrupt";
    std::error_code ec;
    std::filesystem::rename(file, aside, ec);
    hostlog::write("[rec] the recordings list could not be read (" + data.error() + "); kept as " + aside.string() + (ec ? " (rename failed: " + ec.message() + ")" : "") + "; starting empty");
    return {};
}

Result<void> save_store(const std::filesystem::path& file, const StoreData& data)
{
    OVZ_TRY_VOID(paths::write_file_atomic(file, store_text(data)));
    (void)::chmod(file.c_str(), 0600);
    return {};
}

} // namespace ovz::record
