#include "doh/doh_state.h"

#include "base/paths.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

namespace ovz::doh {

std::optional<uint8_t> parse_doh_state(std::string_view text)
{
    using json = nlohmann::json;
    // The parser keeps the last of two equal keys; count them on the way so that a duplicated
    // field reads as an invalid file.
    int provider_keys = 0;
    json::parser_callback_t count = [&](int depth, json::parse_event_t event, json& parsed) {
        if (event == json::parse_event_t::key && depth == 1 && parsed == "provider") ++provider_keys;
        return true;
    };
    json doc = json::parse(text.begin(), text.end(), count, false);
    if (doc.is_discarded() || !doc.is_object() || provider_keys != 1) return std::nullopt;
    const json& v = doc["provider"];
    if (!v.is_number_integer()) return std::nullopt;
    if (v.is_number_unsigned()) {
        auto n = v.get<uint64_t>();
        if (n > 255) return std::nullopt;
        return static_cast<uint8_t>(n);
    }
    auto n = v.get<int64_t>();
    if (n < 0 || n > 255) return std::nullopt;
    return static_cast<uint8_t>(n);
}

std::optional<uint8_t> read_doh_state(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return parse_doh_state(text.str());
}

Result<void> write_doh_state(const std::filesystem::path& file, uint8_t provider)
{
    return paths::write_file_atomic(file, "{\"provider\":" + std::to_string(provider) + "}");
}

std::filesystem::path doh_state_path() { return paths::config_dir() / "doh.json"; }

} // namespace ovz::doh
