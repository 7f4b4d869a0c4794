#include "app/permissions.h"

#include "host_api.h"

namespace ovz {

// The lists live with the declaration of each command and bus message (page/src/platform/hostApi.ts).
bool window_may(std::string_view label, fw::MessageKind kind, std::string_view name)
{
    return kind == fw::MessageKind::Invoke ? api::allowed(api::command_access, label, name) : api::allowed(api::bus_access, label, name);
}

} // namespace ovz
