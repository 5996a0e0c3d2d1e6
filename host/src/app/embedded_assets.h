#pragma once
// Read access to the files compiled into the program.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvani {

class EmbeddedAssets {
public:
    static bool contains(const QString& path);
    // The file's bytes, decompressed; nothing when the path is not embedded or the data is damaged.
    static std::optional<QByteArray> read(const QString& path);
    // 'sha256-…' sources of the page's inline scripts, computed at build time.
    static QStringList inlineScriptHashes(const QString& path);

    static QByteArray injectedScript();
    static QStringList injectedScriptHashes();
};

}  // namespace corvani
