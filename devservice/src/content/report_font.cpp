#include "report_font.h"

#include <hb-ot.h>
#include <hb-subset.h>

#include <QStringList>

#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace corvani::dev {

namespace {

// Owning handles for HarfBuzz objects.
template <auto Destroy>
struct HbRelease {
    template <typename T>
    void operator()(T* p) const { Destroy(p); }
};
using Blob = std::unique_ptr<hb_blob_t, HbRelease<hb_blob_destroy>>;
using Face = std::unique_ptr<hb_face_t, HbRelease<hb_face_destroy>>;
using Font = std::unique_ptr<hb_font_t, HbRelease<hb_font_destroy>>;
using Set = std::unique_ptr<hb_set_t, HbRelease<hb_set_destroy>>;
using SubsetInput = std::unique_ptr<hb_subset_input_t, HbRelease<hb_subset_input_destroy>>;

// Family names (IDs 1 and 16) of a face, in every language the naming table holds.
QStringList familyNames(hb_face_t* face) {
    QStringList out;
    unsigned count = 0;
    const hb_ot_name_entry_t* entries = hb_ot_name_list_names(face, &count);
    for (unsigned i = 0; i < count; ++i) {
        const hb_ot_name_id_t id = entries[i].name_id;
        if (id != HB_OT_NAME_ID_FONT_FAMILY && id != HB_OT_NAME_ID_TYPOGRAPHIC_FAMILY) continue;
        unsigned size = hb_ot_name_get_utf16(face, id, entries[i].language, nullptr, nullptr) + 1;
        std::vector<uint16_t> text(size);
        hb_ot_name_get_utf16(face, id, entries[i].language, &size, text.data());
        out << QString::fromUtf16(reinterpret_cast<const char16_t*>(text.data()), size);
    }
    return out;
}

// CJK radicals supplement, Kangxi radicals and CJK strokes: code points drawn like ideographs.
constexpr std::pair<hb_codepoint_t, hb_codepoint_t> kLookAlikeBlocks[] = {{0x2E80, 0x2FDF}, {0x31C0, 0x31EF}};

bool isLookAlike(hb_codepoint_t c) {
    for (const auto& [first, last] : kLookAlikeBlocks)
        if (c >= first && c <= last) return true;
    return false;
}

// The code points of the face but the look-alike ones whose glyph another code point also reaches:
// Qt's PDF writer names each glyph by the lowest code point that maps to it, and radicals and strokes
// lie below the ideographs.
Set keptCodePoints(hb_face_t* face) {
    Set kept(hb_set_create());
    hb_face_collect_unicodes(face, kept.get());
    const Font font(hb_font_create(face));
    const Set shared(hb_set_create());
    hb_codepoint_t c = HB_SET_VALUE_INVALID, glyph = 0;
    while (hb_set_next(kept.get(), &c))
        if (!isLookAlike(c) && hb_font_get_nominal_glyph(font.get(), c, &glyph)) hb_set_add(shared.get(), glyph);
    for (const auto& [first, last] : kLookAlikeBlocks)
        for (c = first; c <= last; ++c)
            if (hb_font_get_nominal_glyph(font.get(), c, &glyph) && hb_set_has(shared.get(), glyph))
                hb_set_del(kept.get(), c);
    return kept;
}

// The layout features a shaper applies to horizontal text by default: all the reports ask for. Local
// forms of other languages (locl) and vertical forms are left out with the glyphs only they reach, a
// third of the face, so the reports show the simplified-Chinese forms whatever the process's locale.
constexpr hb_tag_t kHorizontalFeatures[] = {
    HB_TAG('a', 'b', 'v', 'm'), HB_TAG('b', 'l', 'w', 'm'), HB_TAG('c', 'c', 'm', 'p'), HB_TAG('m', 'a', 'r', 'k'),
    HB_TAG('m', 'k', 'm', 'k'), HB_TAG('r', 'l', 'i', 'g'), HB_TAG('c', 'a', 'l', 't'), HB_TAG('c', 'l', 'i', 'g'),
    HB_TAG('c', 'u', 'r', 's'), HB_TAG('d', 'i', 's', 't'), HB_TAG('k', 'e', 'r', 'n'), HB_TAG('l', 'i', 'g', 'a'),
    HB_TAG('r', 'c', 'l', 't'), HB_TAG('r', 'v', 'r', 'n'),
};

// Vertical metrics (the reports are set horizontally) and the naming table, which is replaced.
constexpr hb_tag_t kDroppedTables[] = {
    HB_TAG('v', 'h', 'e', 'a'), HB_TAG('v', 'm', 't', 'x'), HB_TAG('V', 'O', 'R', 'G'), HB_TAG('n', 'a', 'm', 'e'),
};

void put16(QByteArray& out, quint16 v) {
    out.append(char(v >> 8));
    out.append(char(v & 0xff));
}

// A naming table with the family, style, full and PostScript names, Windows platform, US English.
// HarfBuzz 6.0 has no stable way to rename a face while subsetting, so this one table is written here.
QByteArray namingTable(const QString& family, const QString& subfamily) {
    const QString full = subfamily == QLatin1String("Regular") ? family : family + QLatin1Char(' ') + subfamily;
    const QString postscript = QString(family + QLatin1Char('-') + subfamily).remove(QLatin1Char(' '));
    const std::pair<quint16, QString> names[] = {
        {HB_OT_NAME_ID_FONT_FAMILY, family},     {HB_OT_NAME_ID_FONT_SUBFAMILY, subfamily},
        {HB_OT_NAME_ID_UNIQUE_ID, postscript},   {HB_OT_NAME_ID_FULL_NAME, full},
        {HB_OT_NAME_ID_POSTSCRIPT_NAME, postscript},
    };
    QByteArray header, strings;
    put16(header, 0);  // format
    put16(header, quint16(std::size(names)));
    put16(header, quint16(6 + 12 * std::size(names)));
    for (const auto& [id, text] : names) {
        QByteArray utf16;
        for (const QChar ch : text) put16(utf16, ch.unicode());
        for (const quint16 v : {quint16(3), quint16(1), quint16(0x409), id, quint16(utf16.size()),
                                quint16(strings.size())})
            put16(header, v);
        strings += utf16;
    }
    return header + strings;
}

Blob blobOf(const QByteArray& bytes) {
    return Blob(hb_blob_create(bytes.constData(), unsigned(bytes.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr));
}

}  // namespace

QByteArray makeReportFont(const QByteArray& fontFile, const QString& preferredFamilyPart, const QString& family,
                          const QString& subfamily, QString* error) {
    const auto fail = [error](const QString& text) {
        if (error) *error = text;
        return QByteArray();
    };
    const Blob file = blobOf(fontFile);
    const unsigned faces = hb_face_count(file.get());
    if (faces == 0) return fail(QStringLiteral("not an OpenType font or collection"));

    Face face;
    for (unsigned i = 0; i < faces && !face; ++i) {
        Face candidate(hb_face_create(file.get(), i));
        if (familyNames(candidate.get()).join(QLatin1Char('|')).contains(preferredFamilyPart))
            face = std::move(candidate);
    }
    if (!face) face.reset(hb_face_create(file.get(), 0));

    const Set codePoints = keptCodePoints(face.get());
    if (hb_set_is_empty(codePoints.get())) return fail(QStringLiteral("font has no Unicode character map"));

    const SubsetInput input(hb_subset_input_create_or_fail());
    if (!input) return fail(QStringLiteral("out of memory preparing the font"));
    hb_set_union(hb_subset_input_unicode_set(input.get()), codePoints.get());
    hb_set_t* features = hb_subset_input_set(input.get(), HB_SUBSET_SETS_LAYOUT_FEATURE_TAG);
    hb_set_clear(features);
    for (const hb_tag_t feature : kHorizontalFeatures) hb_set_add(features, feature);
    hb_set_t* dropped = hb_subset_input_set(input.get(), HB_SUBSET_SETS_DROP_TABLE_TAG);
    for (const hb_tag_t table : kDroppedTables) hb_set_add(dropped, table);
    // Flat charstrings: a third quicker to subset than renumbering the subroutines, for a font about a
    // tenth larger in memory. Qt re-encodes the glyphs it embeds, so the PDF does not grow.
    hb_subset_input_set_flags(input.get(), HB_SUBSET_FLAGS_DESUBROUTINIZE);
    const Face subset(hb_subset_or_fail(face.get(), input.get()));
    if (!subset) return fail(QStringLiteral("the font could not be subset"));

    // The subset's tables and the new naming table, assembled into one font.
    const Blob subsetFile(hb_face_reference_blob(subset.get()));
    const Face parsed(hb_face_create(subsetFile.get(), 0));
    const Face out(hb_face_builder_create());
    std::vector<hb_tag_t> tags(hb_face_get_table_tags(parsed.get(), 0, nullptr, nullptr));
    unsigned tagCount = unsigned(tags.size());
    hb_face_get_table_tags(parsed.get(), 0, &tagCount, tags.data());
    bool added = !tags.empty();
    for (const hb_tag_t tag : tags) {
        const Blob table(hb_face_reference_table(parsed.get(), tag));
        added = added && hb_face_builder_add_table(out.get(), tag, table.get());
    }
    const QByteArray names = namingTable(family, subfamily);
    added = added && hb_face_builder_add_table(out.get(), HB_TAG('n', 'a', 'm', 'e'), blobOf(names).get());
    if (!added) return fail(QStringLiteral("the font's tables could not be assembled"));
    const Blob result(hb_face_reference_blob(out.get()));
    unsigned length = 0;
    const char* data = hb_blob_get_data(result.get(), &length);
    if (length == 0) return fail(QStringLiteral("out of memory preparing the font"));
    return QByteArray(data, qsizetype(length));
}

}  // namespace corvani::dev
