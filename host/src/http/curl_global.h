#pragma once
// libcurl's process-wide set-up, done once before the first URL or transfer handle is made.

namespace ovz::http {

void global_init();

} // namespace ovz::http
