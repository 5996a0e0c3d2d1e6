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

    // The script of the page's own world: `corvaniHost` and the link opener.
    static QByteArray injectedScript();
    // The script of the host's private world: the web channel client and the relay to the page.
    static QByteArray channelScript();
    // 'sha256-…' sources of both injected scripts.
    static QStringList injectedScriptHashes();
};

}  // namespace corvani
