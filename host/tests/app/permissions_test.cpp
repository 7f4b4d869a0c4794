// Which window may ask the host for what.

#include "app/permissions.h"

#include <gtest/gtest.h>

using namespace ovz;
using fw::MessageKind;

TEST(WindowPermissions, TheFloatingWindowsMayOnlyDriveWhatTheyShow)
{
    struct Case {
        const char* label;
        MessageKind kind;
        const char* name;
        bool allowed;
    };
    const Case cases[] = {
        { "main", MessageKind::Invoke, "mpv_play", true },
        { "main", MessageKind::Invoke, "app_exit", true },
        { "main", MessageKind::Emit, "osd-oglinda", true },
        { "controls", MessageKind::Invoke, "mpv_seek", true },
        { "controls", MessageKind::Invoke, "mpv_pause", true },
        { "controls", MessageKind::Invoke, "controls_show", true },
        { "controls", MessageKind::Emit, "player-cmd", true },
        { "controls", MessageKind::Invoke, "mpv_play", false },
        { "controls", MessageKind::Invoke, "mpv_set_rect", false },
        { "controls", MessageKind::Invoke, "app_exit", false },
        { "controls", MessageKind::Invoke, "update_install", false },
        { "controls", MessageKind::Invoke, "set_allowed_host", false },
        { "controls", MessageKind::Emit, "osd-oglinda", false },
        { "osd", MessageKind::Invoke, "osd_shape", true },
        { "osd", MessageKind::Invoke, "jurnal_pagina", true },
        { "osd", MessageKind::Emit, "osd-intrare", true },
        { "osd", MessageKind::Invoke, "mpv_play", false },
        { "osd", MessageKind::Invoke, "mpv_set_rect", false },
        { "osd", MessageKind::Invoke, "app_exit", false },
        { "osd", MessageKind::Invoke, "doh_set", false },
        { "osd", MessageKind::Emit, "player-cmd", false },
        { "osd", MessageKind::Emit, "player-state", false },
        { "", MessageKind::Invoke, "jurnal_pagina", false },
        { "other", MessageKind::Emit, "player-cmd", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(window_may(c.label, c.kind, c.name), c.allowed) << c.label << " " << c.name;
}
