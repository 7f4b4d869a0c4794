#pragma once
// Ownership of GLib objects and allocations (the only place outside GLib itself that unrefs).

#include <glib-object.h>

#include <memory>

namespace ovz::fw {

struct GObjectUnref {
    void operator()(gpointer p) const
    {
        if (p) g_object_unref(p);
    }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFreeDeleter {
    void operator()(gpointer p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

struct GBytesUnref {
    void operator()(GBytes* b) const
    {
        if (b) g_bytes_unref(b);
    }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;

} // namespace ovz::fw
