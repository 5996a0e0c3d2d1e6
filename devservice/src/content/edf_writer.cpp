/*
 * Builds an EDF file in memory in two passes over the channels. The first pass finds each
 * channel's physical range and rounds it outward to text that fits the header; the second scales
 * the samples to 16 bits with the values that text reads back as. Between them the header is
 * appended field by field, so the order of the appends is the file layout. The helpers at the top
 * keep each field at its exact width.
 */
#include "edf_writer.h"

#include <algorithm>
#include <cmath>

namespace corvani::dev {

namespace {

constexpr int kDigitalMin = -32768;
constexpr int kDigitalMax = 32767;
constexpr double kLargest = 9999999;  // the widest value an 8-character field holds

// A header field: printable ASCII, cut or padded with blanks to its width.
QByteArray field(const QByteArray& text, int width) {
    QByteArray out;
    out.reserve(width);
    for (char c : text) {
        if (out.size() == width) break;
        out.append(c >= 32 && c <= 126 ? c : '_');
    }
    while (out.size() < width) out.append(' ');
    return out;
}

QByteArray field(const QString& text, int width) { return field(text.toLatin1(), width); }
QByteArray field(long long n, int width) { return field(QByteArray::number(n), width); }

// Percent-encodes anything outside printable ASCII, never cutting an escape or a character in half.
QByteArray asciiName(const QString& name, int width) {
    QByteArray out;
    for (const QChar* p = name.constBegin(); p != name.constEnd(); ++p) {
        QString one(*p);
        // Both halves of a surrogate pair are converted together, since one half alone has no
        // valid UTF-8 form.
        if (p->isHighSurrogate() && p + 1 != name.constEnd()) one.append(*++p);
        const QByteArray utf8 = one.toUtf8();
        QByteArray piece;
        // A literal percent sign is escaped too, as %25, so it can't be mistaken for the start of
        // an escape.
        if (utf8.size() == 1 && utf8[0] > 32 && utf8[0] <= 126 && utf8[0] != '%')
            piece = utf8;
        else if (utf8 == " ")
            piece = "_";  // blanks separate sub-fields by convention
        else
            piece = utf8.toPercentEncoding();
        if (out.size() + piece.size() > width) break;
        out += piece;
    }
    return out;
}

// The shortest text of at most 8 characters for a value, rounded down (or up) so that the written
// number still bounds the data. Returns the text and the value it reads back as.
QByteArray boundText(double v, bool up, double* readBack) {
    v = std::clamp(v, -kLargest, kLargest);
    // Tries six decimals first and drops one at a time until the text fits. Rounding 123.4567891
    // down gives 123.456789 (10 characters), then 123.45678 (9), then 123.4567 (8), which is
    // returned; rounding up ends at 123.4568.
    for (int decimals = 6; decimals >= 0; --decimals) {
        const double scale = std::pow(10.0, decimals);
        double r = (up ? std::ceil(v * scale) : std::floor(v * scale)) / scale;
        if (r == 0) r = 0;  // no "-0"
        QByteArray text = QByteArray::number(r, 'f', decimals);
        // Only digits after a decimal point may be trimmed; without this test "100" would shrink
        // to "1".
        if (decimals > 0) {
            while (text.endsWith('0')) text.chop(1);
            if (text.endsWith('.')) text.chop(1);
        }
        if (text.size() <= 8) {
            *readBack = text.toDouble();
            return text;
        }
    }
    *readBack = up ? kLargest : -kLargest;
    return QByteArray::number(qint64(*readBack));
}

}  // namespace

QByteArray writeEdf(const EdfRecording& rec) {
    const qsizetype ns = rec.channels.size();
    // The signal count has a four-character header field, hence the limit of 9999.
    if (rec.sampleRate <= 0 || ns == 0 || ns > 9999) return {};

    qsizetype longest = 0;
    for (const auto& ch : rec.channels) longest = std::max(longest, ch.size());
    // Rounds up to whole one-second records: 501 samples at 250 per second need 3.
    const qsizetype records = (longest + rec.sampleRate - 1) / rec.sampleRate;

    // Physical range of each channel, as the header will state it.
    QList<QByteArray> minText(ns), maxText(ns);
    QList<double> pmin(ns), pmax(ns);
    for (qsizetype i = 0; i < ns; ++i) {
        const auto& ch = rec.channels[i];
        double lo = HUGE_VAL, hi = -HUGE_VAL;
        // Padding is written as 0, so a channel that gets any must have 0 inside its range, or the
        // clamp below would shift the padding to the nearest bound.
        bool writesZero = ch.size() < records * rec.sampleRate;  // padding
        for (double v : ch) {
            if (std::isfinite(v)) lo = std::min(lo, v), hi = std::max(hi, v);
            else writesZero = true;
        }
        // A channel without a finite sample still has lo at infinity and hi at minus infinity;
        // this turns both into 0, and the next line widens them to -1 and 1.
        if (writesZero || lo > hi) lo = std::min(lo, 0.0), hi = std::max(hi, 0.0);
        if (hi - lo < 1e-3) lo -= 1, hi += 1;  // a flat line still needs a range
        minText[i] = boundText(lo, false, &pmin[i]);
        maxText[i] = boundText(hi, true, &pmax[i]);
    }

    const QDateTime start = rec.start.isValid() ? rec.start : QDateTime(QDate(1985, 1, 1), QTime(0, 0));
    QByteArray out;
    out.reserve(256 * (ns + 1) + records * ns * rec.sampleRate * 2);
    out += field(QByteArray("0"), 8);
    out += field(asciiName(rec.patientName, 80), 80);
    out += field(QByteArray("Corvani EEG recording"), 80);
    out += field(start.toString(QStringLiteral("dd.MM.yy")), 8);
    out += field(start.toString(QStringLiteral("hh.mm.ss")), 8);
    out += field(256 * (ns + 1), 8);
    // The reserved field stays blank, as plain EDF has it; EDF+ files put their marker here.
    out += field(QByteArray(), 44);
    out += field(records, 8);
    out += field(QByteArray("1"), 8);
    out += field(ns, 4);

    // EDF groups the signal headers by field, not by signal: all labels come first, then all
    // transducer texts, and so on.
    const auto eachSignal = [&](auto&& make) {
        for (qsizetype i = 0; i < ns; ++i) out += make(i);
    };
    eachSignal([&](qsizetype i) {
        const QString label = i < rec.channelLabels.size() && !rec.channelLabels[i].trimmed().isEmpty()
                                  ? rec.channelLabels[i].trimmed()
                                  : QStringLiteral("EEG %1").arg(i + 1);
        return field(label, 16);
    });
    eachSignal([&](qsizetype) { return field(QByteArray("EEG electrode"), 80); });
    eachSignal([&](qsizetype) { return field(QByteArray("uV"), 8); });
    eachSignal([&](qsizetype i) { return field(minText[i], 8); });
    eachSignal([&](qsizetype i) { return field(maxText[i], 8); });
    eachSignal([&](qsizetype) { return field(kDigitalMin, 8); });
    eachSignal([&](qsizetype) { return field(kDigitalMax, 8); });
    eachSignal([&](qsizetype) { return field(QByteArray(), 80); });
    eachSignal([&](qsizetype) { return field(rec.sampleRate, 8); });
    eachSignal([&](qsizetype) { return field(QByteArray(), 32); });

    for (qsizetype r = 0; r < records; ++r)
        for (qsizetype i = 0; i < ns; ++i) {
            const auto& ch = rec.channels[i];
            // Maps pmin to -32768 and pmax to 32767. The range comes from the header text, so a
            // reader that inverts the scale uses the same numbers.
            const double gain = (kDigitalMax - kDigitalMin) / (pmax[i] - pmin[i]);
            for (qsizetype k = r * rec.sampleRate; k < (r + 1) * rec.sampleRate; ++k) {
                double v = k < ch.size() && std::isfinite(ch[k]) ? ch[k] : 0.0;
                v = std::clamp(v, pmin[i], pmax[i]);
                const long d = std::lround((v - pmin[i]) * gain + kDigitalMin);
                const qint16 s = qint16(std::clamp<long>(d, kDigitalMin, kDigitalMax));
                out.append(char(s & 0xff));
                out.append(char((s >> 8) & 0xff));
            }
        }
    return out;
}

}  // namespace corvani::dev
