// Response bodies handed to the web view: whole, and a big one read in pieces between which the
// main loop's painting runs, the way WebKit reads them (8 KiB at a time, each read started from the
// last one's callback).

#include "framework/scheme.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace ovz;

namespace {

struct Reader {
    GInputStream* stream = nullptr;
    GMainLoop* loop = nullptr;
    char buffer[8192];
    std::string got;
    int reads = 0;
    int reads_before_paint = -1;
};

void read_next(Reader* r);

void on_read(GObject* source, GAsyncResult* result, gpointer data)
{
    auto* r = static_cast<Reader*>(data);
    gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, nullptr);
    ++r->reads;
    if (n <= 0) {
        g_main_loop_quit(r->loop);
        return;
    }
    r->got.append(r->buffer, static_cast<size_t>(n));
    read_next(r);
}

void read_next(Reader* r) { g_input_stream_read_async(r->stream, r->buffer, sizeof r->buffer, G_PRIORITY_DEFAULT, nullptr, on_read, r); }

// Reads `body` through the stream the host would hand over, with a paint (an idle source at GTK's
// redraw priority) queued right after the first read was asked for.
Reader read_all(const std::string& body)
{
    Reader r;
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    r.loop = g_main_loop_new(context, FALSE);
    r.stream = fw::scheme_body_stream(std::make_shared<std::string>(body));
    read_next(&r);
    GSource* paint = g_idle_source_new();
    g_source_set_priority(paint, G_PRIORITY_HIGH_IDLE + 20);
    g_source_set_callback(
        paint, [](gpointer data) {
            auto* reader = static_cast<Reader*>(data);
            reader->reads_before_paint = reader->reads;
            return G_SOURCE_REMOVE;
        },
        &r, nullptr);
    g_source_attach(paint, context);
    g_source_unref(paint);
    g_main_loop_run(r.loop);
    g_object_unref(r.stream);
    g_main_loop_unref(r.loop);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return r;
}

std::string pattern(size_t size)
{
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>((i * 131 + i / 8192) & 0xff);
    return s;
}

} // namespace

TEST(SchemeBody, ABigBodyArrivesWholeAndLetsThePaintRunBetweenItsReads)
{
    const std::string big = pattern(3 * 1024 * 1024 + 123);
    Reader r = read_all(big);
    EXPECT_TRUE(r.got == big) << r.got.size();
    EXPECT_EQ(r.reads, static_cast<int>(big.size() / 8192) + 2); // every full read, the tail, the end
    // The paint queued after the first read came before the body's second piece, not after all 385.
    EXPECT_GE(r.reads_before_paint, 0);
    EXPECT_LE(r.reads_before_paint, 1);
}

TEST(SchemeBody, SmallAndEmptyBodiesArriveWhole)
{
    for (size_t size : { size_t(0), size_t(1), size_t(8192), size_t(300000), size_t(1024 * 1024 - 1), size_t(1024 * 1024) }) {
        const std::string body = pattern(size);
        EXPECT_TRUE(read_all(body).got == body) << size;
    }
}
