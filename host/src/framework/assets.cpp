#include "framework/assets.h"

#include <brotli/decode.h>

namespace ovz::assets {

std::optional<Decoded> load(std::string_view path)
{
    for (const Asset* a = table_begin(); a && a->path; ++a) {
        if (path != a->path) continue;
        Decoded out;
        out.content_type = a->content_type;
        BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
        if (!state) return std::nullopt;
        size_t avail_in = a->size;
        const uint8_t* next_in = a->data;
        BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
        while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
            uint8_t chunk[65536];
            size_t avail_out = sizeof chunk;
            uint8_t* next_out = chunk;
            result = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
            out.body.append(reinterpret_cast<char*>(chunk), sizeof chunk - avail_out);
        }
        BrotliDecoderDestroyInstance(state);
        if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
        return out;
    }
    return std::nullopt;
}

} // namespace ovz::assets
