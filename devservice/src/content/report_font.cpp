#include "report_font.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

namespace corvani::dev {

namespace {

// Bounds-checked big-endian reads over the font file.
class Reader {
public:
    explicit Reader(const QByteArray& data) : d_(data) {}
    bool has(qint64 offset, qint64 size) const { return offset >= 0 && size >= 0 && offset + size <= d_.size(); }
    std::optional<quint16> u16(qint64 at) const {
        if (!has(at, 2)) return std::nullopt;
        return quint16((quint8(d_[at]) << 8) | quint8(d_[at + 1]));
    }
    std::optional<quint32> u32(qint64 at) const {
        if (!has(at, 4)) return std::nullopt;
        return (quint32(quint8(d_[at])) << 24) | (quint32(quint8(d_[at + 1])) << 16) |
               (quint32(quint8(d_[at + 2])) << 8) | quint32(quint8(d_[at + 3]));
    }
    QByteArray bytes(qint64 at, qint64 size) const { return has(at, size) ? d_.mid(at, size) : QByteArray(); }

private:
    const QByteArray& d_;
};

void put16(QByteArray& out, quint16 v) {
    out.append(char(v >> 8));
    out.append(char(v & 0xff));
}
void put32(QByteArray& out, quint32 v) {
    put16(out, quint16(v >> 16));
    put16(out, quint16(v & 0xffff));
}

constexpr quint32 tag(const char (&t)[5]) {
    return (quint32(quint8(t[0])) << 24) | (quint32(quint8(t[1])) << 16) | (quint32(quint8(t[2])) << 8) |
           quint32(quint8(t[3]));
}

struct Table {
    quint32 tag = 0;
    quint32 offset = 0;
    quint32 length = 0;
};

std::optional<std::vector<Table>> readDirectory(const Reader& r, quint32 faceOffset) {
    const auto numTables = r.u16(faceOffset + 4);
    if (!numTables) return std::nullopt;
    std::vector<Table> tables;
    for (quint32 i = 0; i < *numTables; ++i) {
        const qint64 rec = qint64(faceOffset) + 12 + 16 * i;
        const auto t = r.u32(rec), off = r.u32(rec + 8), len = r.u32(rec + 12);
        if (!t || !off || !len || !r.has(*off, *len)) return std::nullopt;
        tables.push_back({*t, *off, *len});
    }
    return tables;
}

const Table* find(const std::vector<Table>& tables, quint32 t) {
    for (const auto& table : tables)
        if (table.tag == t) return &table;
    return nullptr;
}

// Family names (IDs 1 and 16) of a face, from the Windows and Unicode platform records.
QStringList familyNames(const Reader& r, const Table& name) {
    QStringList out;
    const auto count = r.u16(name.offset + 2), storage = r.u16(name.offset + 4);
    if (!count || !storage) return out;
    for (quint32 i = 0; i < *count; ++i) {
        const qint64 rec = qint64(name.offset) + 6 + 12 * i;
        const auto platform = r.u16(rec), nameId = r.u16(rec + 6), len = r.u16(rec + 8), off = r.u16(rec + 10);
        if (!platform || !nameId || !len || !off) break;
        if ((*platform != 0 && *platform != 3) || (*nameId != 1 && *nameId != 16)) continue;
        const QByteArray raw = r.bytes(qint64(name.offset) + *storage + *off, *len);
        QString s;
        for (qsizetype k = 0; k + 1 < raw.size(); k += 2) s.append(QChar((quint8(raw[k]) << 8) | quint8(raw[k + 1])));
        out << s;
    }
    return out;
}

using CharMap = std::map<quint32, quint32>;  // code point -> glyph

bool readFormat12(const Reader& r, qint64 at, CharMap& map) {
    const auto groups = r.u32(at + 12);
    if (!groups || !r.has(at + 16, qint64(*groups) * 12)) return false;
    for (quint32 g = 0; g < *groups; ++g) {
        const qint64 p = at + 16 + qint64(g) * 12;
        const quint32 start = *r.u32(p), end = *r.u32(p + 4), glyph = *r.u32(p + 8);
        if (end < start || end > 0x10FFFF) return false;
        for (quint32 c = start; c <= end; ++c)
            if (glyph + (c - start) != 0) map[c] = glyph + (c - start);
    }
    return true;
}

bool readFormat4(const Reader& r, qint64 at, CharMap& map) {
    const auto segX2 = r.u16(at + 6);
    if (!segX2 || *segX2 % 2) return false;
    const qint64 ends = at + 14, starts = ends + *segX2 + 2, deltas = starts + *segX2, ranges = deltas + *segX2;
    if (!r.has(ends, qint64(*segX2) * 4 + 2)) return false;
    for (quint32 s = 0; s < *segX2 / 2u; ++s) {
        const quint32 end = *r.u16(ends + 2 * s), start = *r.u16(starts + 2 * s);
        const quint16 delta = *r.u16(deltas + 2 * s), rangeOffset = *r.u16(ranges + 2 * s);
        for (quint32 c = start; c <= end && c != 0xFFFF; ++c) {
            quint32 glyph = 0;
            if (rangeOffset == 0) {
                glyph = quint16(c + delta);
            } else {
                const auto g = r.u16(ranges + 2 * s + rangeOffset + 2 * (c - start));
                if (!g) return false;
                glyph = *g ? quint16(*g + delta) : 0;
            }
            if (glyph) map[c] = glyph;
        }
    }
    return true;
}

std::optional<CharMap> readCharMap(const Reader& r, const Table& cmap) {
    const auto n = r.u16(cmap.offset + 2);
    if (!n) return std::nullopt;
    // Full-range maps first, then the BMP ones.
    for (const auto& [platform, encoding, format] :
         {std::tuple{3, 10, 12}, std::tuple{0, 4, 12}, std::tuple{0, 6, 12}, std::tuple{3, 1, 4}, std::tuple{0, 3, 4}}) {
        for (quint32 i = 0; i < *n; ++i) {
            const qint64 rec = qint64(cmap.offset) + 4 + 8 * i;
            const auto p = r.u16(rec), e = r.u16(rec + 2);
            const auto off = r.u32(rec + 4);
            if (!p || !e || !off || *p != platform || *e != encoding) continue;
            const qint64 at = qint64(cmap.offset) + *off;
            if (r.u16(at) != quint16(format)) continue;
            CharMap map;
            if ((format == 12 ? readFormat12(r, at, map) : readFormat4(r, at, map)) && !map.empty()) return map;
        }
    }
    return std::nullopt;
}

bool isLookAlikeBlock(quint32 c) {
    return (c >= 0x2E80 && c <= 0x2FDF)     // CJK radicals supplement, Kangxi radicals
           || (c >= 0x31C0 && c <= 0x31EF);  // CJK strokes
}

QByteArray buildCharMap(const CharMap& in) {
    std::set<quint32> ideographGlyphs;
    for (const auto& [c, g] : in)
        if (!isLookAlikeBlock(c)) ideographGlyphs.insert(g);
    std::vector<std::pair<quint32, quint32>> kept;
    for (const auto& [c, g] : in)
        if (!isLookAlikeBlock(c) || !ideographGlyphs.count(g)) kept.emplace_back(c, g);

    // Format 12 groups of consecutive code points with consecutive glyphs.
    std::vector<std::array<quint32, 3>> groups;
    for (const auto& [c, g] : kept) {
        if (!groups.empty() && groups.back()[1] + 1 == c && groups.back()[2] + (c - groups.back()[0]) == g)
            groups.back()[1] = c;
        else
            groups.push_back({c, c, g});
    }
    // One subtable under two records. Without a Unicode-platform record FreeType synthesises a map
    // from CFF glyph names, which a CID-keyed CJK font does not have, and Qt would use that one.
    QByteArray out;
    put16(out, 0);  // version
    put16(out, 2);  // encoding records
    put16(out, 0);  // Unicode platform
    put16(out, 4);  // full repertoire
    put32(out, 20);
    put16(out, 3);   // Windows
    put16(out, 10);  // Unicode full repertoire
    put32(out, 20);
    put16(out, 12);  // format
    put16(out, 0);
    put32(out, quint32(16 + 12 * groups.size()));
    put32(out, 0);  // language
    put32(out, quint32(groups.size()));
    for (const auto& g : groups) {
        put32(out, g[0]);
        put32(out, g[1]);
        put32(out, g[2]);
    }
    return out;
}

QByteArray buildNames(const QString& family, const QString& subfamily) {
    const QString full = subfamily == QLatin1String("Regular") ? family : family + QLatin1Char(' ') + subfamily;
    QString postscript = QString(family + QLatin1Char('-') + subfamily).remove(QLatin1Char(' '));
    const std::pair<quint16, QString> names[] = {
        {1, family}, {2, subfamily}, {3, postscript}, {4, full}, {6, postscript},
    };
    QByteArray strings;
    QByteArray out;
    put16(out, 0);
    put16(out, quint16(std::size(names)));
    put16(out, quint16(6 + 12 * std::size(names)));
    for (const auto& [id, text] : names) {
        QByteArray utf16;
        for (QChar ch : text) put16(utf16, ch.unicode());
        put16(out, 3);
        put16(out, 1);
        put16(out, 0x409);
        put16(out, id);
        put16(out, quint16(utf16.size()));
        put16(out, quint16(strings.size()));
        strings += utf16;
    }
    return out + strings;
}

quint32 checksum(const QByteArray& data) {
    quint32 sum = 0;
    QByteArray padded = data;
    while (padded.size() % 4) padded.append('\0');
    const Reader r(padded);
    for (qsizetype i = 0; i < padded.size(); i += 4) sum += *r.u32(i);
    return sum;
}

}  // namespace

QByteArray makeReportFont(const QByteArray& fontFile, const QString& preferredFamilyPart, const QString& family,
                          const QString& subfamily, QString* error) {
    const auto fail = [error](const QString& text) {
        if (error) *error = text;
        return QByteArray();
    };
    const Reader r(fontFile);
    std::vector<quint32> faces;
    if (fontFile.startsWith("ttcf")) {
        const auto n = r.u32(8);
        if (!n || *n == 0 || *n > 256) return fail(QStringLiteral("font collection header is damaged"));
        for (quint32 i = 0; i < *n; ++i) {
            const auto off = r.u32(12 + 4 * i);
            if (!off) return fail(QStringLiteral("font collection header is damaged"));
            faces.push_back(*off);
        }
    } else {
        faces.push_back(0);
    }

    std::optional<std::vector<Table>> chosen;
    quint32 sfntVersion = 0;
    for (quint32 face : faces) {
        auto tables = readDirectory(r, face);
        if (!tables) continue;
        const Table* name = find(*tables, tag("name"));
        const bool preferred = name && familyNames(r, *name).join(QLatin1Char('|')).contains(preferredFamilyPart);
        if (!chosen || preferred) {
            chosen = std::move(tables);
            sfntVersion = r.u32(face).value_or(0);
        }
        if (preferred) break;
    }
    if (!chosen) return fail(QStringLiteral("not an OpenType font"));
    const Table* cmap = find(*chosen, tag("cmap"));
    if (!cmap) return fail(QStringLiteral("font has no character map"));
    const auto map = readCharMap(r, *cmap);
    if (!map) return fail(QStringLiteral("font has no Unicode character map this code can read"));

    // Every table but the replaced ones (and the signature, which no longer matches) as it was.
    std::vector<std::pair<quint32, QByteArray>> tables;
    for (const auto& t : *chosen) {
        if (t.tag == tag("cmap") || t.tag == tag("name") || t.tag == tag("DSIG")) continue;
        tables.emplace_back(t.tag, r.bytes(t.offset, t.length));
    }
    tables.emplace_back(tag("cmap"), buildCharMap(*map));
    tables.emplace_back(tag("name"), buildNames(family, subfamily));
    std::sort(tables.begin(), tables.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    const quint16 n = quint16(tables.size());
    quint16 entrySelector = 0;
    while ((2u << entrySelector) <= n) ++entrySelector;
    const quint16 searchRange = quint16(16u << entrySelector);
    QByteArray out;
    put32(out, sfntVersion);
    put16(out, n);
    put16(out, searchRange);
    put16(out, entrySelector);
    put16(out, quint16(n * 16 - searchRange));
    quint32 offset = 12 + 16u * n;
    for (const auto& [t, data] : tables) {
        put32(out, t);
        put32(out, checksum(data));
        put32(out, offset);
        put32(out, quint32(data.size()));
        offset += quint32((data.size() + 3) & ~3);
    }
    for (const auto& [t, data] : tables) {
        out += data;
        while (out.size() % 4) out.append('\0');
    }
    return out;
}

}  // namespace corvani::dev
