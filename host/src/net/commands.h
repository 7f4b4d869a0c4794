#pragma once
// Page commands of the network bridge and of DoH: net_fetch, set_allowed_host, doh_info, doh_set.

#include "framework/command_table.h"
#include "net/fetch.h"

#include <optional>

namespace ovz::net {

void register_net_commands(fw::CommandTable& table);

// FetchOptions from its JSON form; nullopt when a field has the wrong type.
std::optional<FetchOptions> fetch_options_from_json(const nlohmann::json& value);

} // namespace ovz::net
