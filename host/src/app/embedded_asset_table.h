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

// The scripts the host injects into its own pages, compressed in the same blob, each with its hash:
// the page's bridge object, and link opener; and, in the host's private world, the web
// channel client that carries the bridge's calls.
extern const FileEntry kInjectedScript;
extern const FileEntry kChannelScript;

const unsigned char* blob();

}  // namespace corvani::embedded
