#pragma once
// Layout of the table that the build's asset embedder generates: every embedded file is stored
// Brotli-compressed in one read-only blob.
#include <cstddef>

namespace corvani::embedded {

struct FileEntry {
    const char* path;              // from the site root, e.g. "/static/js/app.js"
    std::size_t offset;            // into the blob
    std::size_t compressedSize;
    std::size_t originalSize;
    const char* const* scriptHashes;  // 'sha256-…' of the page's inline scripts (HTML only)
    std::size_t scriptHashCount;
};

extern const FileEntry kFiles[];
extern const std::size_t kFileCount;

// The script the host injects into its own pages (bridge transport, bridge object, link opener,
// print hook), compressed in the same blob, and its hash.
extern const FileEntry kInjectedScript;

const unsigned char* blob();

}  // namespace corvani::embedded
