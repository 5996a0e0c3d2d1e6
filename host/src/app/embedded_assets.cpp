/*
 * Looks files up in the generated table by site path and unpacks them from the shared blob on
 * demand. Nothing is cached: each read scans the table and decompresses again. The two injected
 * scripts have entries of their own and skip the lookup.
 */
#include "app/embedded_assets.h"

#include "app/embedded_asset_table.h"

#include <brotli/decode.h>

#include <cstring>

namespace corvani {
namespace {

const embedded::FileEntry* find(const QString& path) {
    const QByteArray key = path.toUtf8();
    for (std::size_t i = 0; i < embedded::kFileCount; ++i)
        if (std::strcmp(embedded::kFiles[i].path, key.constData()) == 0) return &embedded::kFiles[i];
    return nullptr;
}

std::optional<QByteArray> decompress(const embedded::FileEntry& entry) {
    QByteArray out(static_cast<qsizetype>(entry.originalSize), Qt::Uninitialized);
    size_t size = entry.originalSize;
    const auto result = BrotliDecoderDecompress(entry.compressedSize, embedded::blob() + entry.offset, &size,
                                                reinterpret_cast<uint8_t*>(out.data()));
    // Brotli takes `size` as the room in `out` and gives back the bytes written. Longer data fails
    // for lack of room; shorter data can succeed, and then only the size test keeps uninitialised
    // bytes from being returned.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || size != entry.originalSize) return std::nullopt;
    return out;
}

QStringList hashes(const embedded::FileEntry& entry) {
    QStringList list;
    for (std::size_t i = 0; i < entry.scriptHashCount; ++i) list << QString::fromLatin1(entry.scriptHashes[i]);
    return list;
}

}  // namespace

bool EmbeddedAssets::contains(const QString& path) { return find(path) != nullptr; }

std::optional<QByteArray> EmbeddedAssets::read(const QString& path) {
    const auto* entry = find(path);
    if (!entry) return std::nullopt;
    return decompress(*entry);
}

QStringList EmbeddedAssets::inlineScriptHashes(const QString& path) {
    const auto* entry = find(path);
    return entry ? hashes(*entry) : QStringList{};
}

// Data that does not unpack yields an empty array here, where read() returns nullopt.
QByteArray EmbeddedAssets::injectedScript() { return decompress(embedded::kInjectedScript).value_or(QByteArray()); }

QByteArray EmbeddedAssets::channelScript() { return decompress(embedded::kChannelScript).value_or(QByteArray()); }

QStringList EmbeddedAssets::injectedScriptHashes() {
    return hashes(embedded::kInjectedScript) + hashes(embedded::kChannelScript);
}

}  // namespace corvani
