// The CJK font of PDF reports, prepared so that text copied out of a report is the text written in.
//
// Noto CJK maps each Kangxi radical code point (U+2F00 ...) to the same glyph as the ideograph it looks
// like (U+2F49 ⽉ and U+6708 月 share a glyph). Qt's PDF writer names every embedded glyph by the lowest
// code point that reaches it, so "王小月" came out of pdftotext as "王⼩⽉": wrong for searching, copying
// and any tool that reads the report. The font is therefore given to Qt as a subset of one face (made by
// HarfBuzz's subsetter) whose character map no longer holds the radical and stroke code points that
// share a glyph with another code point, under a family name of its own so that it never stands in for
// the system's copy.
#pragma once

#include <QByteArray>
#include <QString>

namespace corvani::dev {

// From an OpenType file or collection (TTC): the face whose family name contains `preferredFamilyPart`
// (else the first face) as a standalone OpenType font with the character map described above, the
// layout features of horizontal text, no vertical metrics, and a naming table of `family` /
// `subfamily`. Takes a few hundred milliseconds for a full CJK face. Empty with *error set when the
// data is not a font this code can use.
QByteArray makeReportFont(const QByteArray& fontFile, const QString& preferredFamilyPart, const QString& family,
                          const QString& subfamily, QString* error);

}  // namespace corvani::dev
