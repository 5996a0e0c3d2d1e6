// Build-time asset embedder. Compresses every file of the web client's build output (plus single
// extra files) with Brotli into one blob, computes the SHA-256 of every inline script of each HTML
// page and of the host's two injected scripts, and writes a C++ table describing it all.
//
// usage: embed_assets OUT.cpp OUT.blob --dir ROOT [--file /site/path=FILE]... --inject FILE --channel FILE
//   --inject: the script injected into the page's own world (the bridge object the page sees).
//   --channel: the script of the host's private world: Qt's web channel client and FILE, wrapped
//   together in one function so that neither leaves a global behind.
#include <brotli/encode.h>
#include <sodium.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QWebChannel>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

struct Entry {
    std::string path;
    QByteArray data;
    std::vector<std::string> hashes;
};

[[noreturn]] void fail(const QString& message) {
    std::fprintf(stderr, "embed_assets: %s\n", qPrintable(message));
    std::exit(1);
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) fail("cannot read " + path);
    return file.readAll();
}

std::string sha256Source(const QByteArray& text) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.constData()), text.size());
    char base64[sodium_base64_ENCODED_LEN(sizeof digest, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(base64, sizeof base64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return std::string("sha256-") + base64;
}

// Inline scripts are <script> elements without a src attribute; their text is hashed exactly.
std::vector<std::string> inlineScriptHashes(const QByteArray& html) {
    static const QRegularExpression script(R"(<script\b([^>]*)>(.*?)</script\s*>)",
                                           QRegularExpression::CaseInsensitiveOption |
                                               QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression src(R"(\bsrc\s*=)", QRegularExpression::CaseInsensitiveOption);
    std::vector<std::string> hashes;
    const QString text = QString::fromUtf8(html);
    for (auto it = script.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        if (match.captured(1).contains(src)) continue;
        hashes.push_back(sha256Source(match.captured(2).toUtf8()));
    }
    return hashes;
}

QByteArray compress(const QByteArray& data) {
    const int quality = data.size() < 512 * 1024 ? BROTLI_MAX_QUALITY : 9;
    size_t size = BrotliEncoderMaxCompressedSize(data.size());
    if (size == 0) size = data.size() + 1024;
    QByteArray out(static_cast<qsizetype>(size), Qt::Uninitialized);
    if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                               reinterpret_cast<const uint8_t*>(data.constData()), &size,
                               reinterpret_cast<uint8_t*>(out.data())))
        fail("brotli compression failed");
    out.resize(static_cast<qsizetype>(size));
    return out;
}

std::string cString(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (sodium_init() < 0) fail("libsodium unavailable");
    const QStringList args = app.arguments();
    if (args.size() < 3)
        fail("usage: embed_assets OUT.cpp OUT.blob --dir ROOT [--file /p=F]... --inject F --channel F");

    std::map<std::string, Entry> files;
    // Qt's web channel client lives in the module's resources; using the module keeps it linked in.
    QWebChannel channelModule;
    const QByteArray channelClient = readFile(":/qtwebchannel/qwebchannel.js");
    QByteArray injected;
    QByteArray channel;
    for (int i = 3; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == "--dir" && i + 1 < args.size()) {
            const QDir root(args[++i]);
            if (!root.exists()) fail("missing folder " + root.path());
            for (QDirIterator it(root.path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
                const QString file = it.next();
                const std::string path = "/" + root.relativeFilePath(file).toStdString();
                files[path] = Entry{path, readFile(file), {}};
            }
        } else if (arg == "--file" && i + 1 < args.size()) {
            const QString mapping = args[++i];
            const auto eq = mapping.indexOf('=');
            if (eq <= 0) fail("bad --file " + mapping);
            const std::string path = mapping.left(eq).toStdString();
            files[path] = Entry{path, readFile(mapping.mid(eq + 1)), {}};
        } else if (arg == "--inject" && i + 1 < args.size()) {
            injected = readFile(args[++i]);
        } else if (arg == "--channel" && i + 1 < args.size()) {
            channel = "(function () {\n" + channelClient + "\n" + readFile(args[++i]) + "\n})();\n";
        } else {
            fail("unknown argument " + arg);
        }
    }

    QByteArray blob;
    std::string table;
    auto append = [&](const Entry& entry, const std::string& hashesName) {
        const QByteArray packed = compress(entry.data);
        const std::string row = "{" + cString(entry.path) + ", " + std::to_string(blob.size()) + "u, " +
                                std::to_string(packed.size()) + "u, " + std::to_string(entry.data.size()) +
                                "u, " + hashesName + ", " + std::to_string(entry.hashes.size()) + "u}";
        blob += packed;
        while (blob.size() % 16) blob += '\0';
        return row;
    };

    std::string out = "// Generated by embed_assets. Do not edit.\n#include \"app/embedded_asset_table.h\"\n\n";
    out += "namespace corvani::embedded {\nnamespace {\n";
    int index = 0;
    std::vector<std::string> rows;
    for (auto& [path, entry] : files) {
        std::string hashesName = "nullptr";
        if (QString::fromStdString(path).endsWith(".html")) {
            entry.hashes = inlineScriptHashes(entry.data);
            if (!entry.hashes.empty()) {
                hashesName = "kHashes" + std::to_string(index);
                out += "const char* const " + hashesName + "[] = {";
                for (const auto& hash : entry.hashes) out += cString(hash) + ", ";
                out += "};\n";
            }
        }
        rows.push_back(append(entry, hashesName));
        ++index;
    }
    if (injected.isEmpty() || channel.isEmpty()) fail("both --inject and --channel are needed");
    Entry injectedEntry{"(injected)", injected, {sha256Source(injected)}};
    out += "const char* const kInjectedHashes[] = {" + cString(injectedEntry.hashes[0]) + "};\n";
    const std::string injectedRow = append(injectedEntry, "kInjectedHashes");
    Entry channelEntry{"(channel)", channel, {sha256Source(channel)}};
    out += "const char* const kChannelHashes[] = {" + cString(channelEntry.hashes[0]) + "};\n";
    const std::string channelRow = append(channelEntry, "kChannelHashes");

    const std::string blobPath = QDir(QDir::currentPath()).absoluteFilePath(args[2]).toStdString();
    out += "}  // namespace\n\n";
    // The blob is linked in with .incbin: far faster to build than a byte array in C++ source.
    out += "__asm__(\".section .rodata\\n.balign 16\\n.global corvani_embedded_blob\\n"
           ".hidden corvani_embedded_blob\\ncorvani_embedded_blob:\\n.incbin \\\"" + blobPath +
           "\\\"\\n.previous\\n\");\n";
    out += "extern \"C\" const unsigned char corvani_embedded_blob[];\n\n";
    out += "const FileEntry kFiles[] = {\n";
    for (const auto& row : rows) out += "    " + row + ",\n";
    out += "};\nconst std::size_t kFileCount = " + std::to_string(rows.size()) + ";\n";
    out += "const FileEntry kInjectedScript = " + injectedRow + ";\n";
    out += "const FileEntry kChannelScript = " + channelRow + ";\n";
    out += "const unsigned char* blob() { return corvani_embedded_blob; }\n\n}  // namespace corvani::embedded\n";

    QFile blobFile(args[2]);
    if (!blobFile.open(QIODevice::WriteOnly) || blobFile.write(blob) != blob.size()) fail("cannot write " + args[2]);
    blobFile.close();
    QFile source(args[1]);
    if (!source.open(QIODevice::WriteOnly)) fail("cannot write " + args[1]);
    source.write(QByteArray::fromStdString(out));
    return 0;
}
