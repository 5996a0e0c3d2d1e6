/*
 * Checks writeEdf by decoding its output with a small reader defined here, so the expected layout
 * is stated apart from the writer. A test fills an EdfRecording, writes it and hands the bytes to
 * read, which takes the signal count from the header. That count has to be set first, because the
 * offsets of signal fields and samples are computed from it. The tests then compare header text,
 * sizes and rescaled samples with the input.
 */
#include "content/edf_writer.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace corvani::dev;

namespace {

// Reads back what a viewer reads: the fixed-width ASCII header and the 16-bit samples.
struct Edf {
    QByteArray bytes;
    int ns = 0;

    QByteArray text(qsizetype offset, int width) const { return bytes.mid(offset, width); }
    QByteArray trimmed(qsizetype offset, int width) const { return text(offset, width).trimmed(); }
    // Field of signal i in the signal header area; fields are laid out one array per field.
    QByteArray signal(int i, qsizetype fieldOffset, int width) const {
        // A field's values for all signals lie side by side, so the widths of the earlier fields
        // are multiplied by ns. With two signals, physMin(1) is at 256 + 104 * 2 + 1 * 8 = 472.
        return trimmed(256 + fieldOffset * ns + qsizetype(i) * width, width);
    }
    QByteArray label(int i) const { return signal(i, 0, 16); }
    double physMin(int i) const { return signal(i, 16 + 80 + 8, 8).toDouble(); }
    double physMax(int i) const { return signal(i, 16 + 80 + 8 + 8, 8).toDouble(); }
    int digMin(int i) const { return signal(i, 16 + 80 + 8 + 8 + 8, 8).toInt(); }
    int digMax(int i) const { return signal(i, 16 + 80 + 8 + 8 + 8 + 8, 8).toInt(); }
    int samplesPerRecord(int i) const { return signal(i, 16 + 80 + 8 * 5 + 80, 8).toInt(); }
    int records() const { return trimmed(236, 8).toInt(); }

    // Physical value of sample k of signal i (all signals here have the same samples per record).
    double sample(int i, qsizetype k) const {
        const int n = samplesPerRecord(0);
        const qsizetype rec = k / n;
        // Within a record the signals follow one another as blocks of n two-byte samples. With n =
        // 250 and ns = 2, sample 300 of signal 1 is number 50 of record 1: 768 + (1 * 2 + 1) * 500
        // + 100 = 2368.
        const qsizetype pos = 256 * (ns + 1) + (rec * ns + i) * n * 2 + (k % n) * 2;
        // The low byte comes first. Going through quint8 keeps a byte above 127 from being
        // sign-extended over the other one; the sign is applied once, to the joined 16 bits.
        const qint16 d = qint16(quint8(bytes[pos]) | (quint8(bytes[pos + 1]) << 8));
        // Linear scaling that maps digMin to physMin and digMax to physMax; the divisor is a
        // double, so the fraction is kept.
        return physMin(i) + (d - digMin(i)) * (physMax(i) - physMin(i)) / double(digMax(i) - digMin(i));
    }
};

Edf read(const QByteArray& bytes) {
    Edf e{bytes};
    // Empty output gives ns = 0 here, so a comparison of ns with the expected count fails before
    // any sample is looked up.
    e.ns = bytes.mid(252, 4).trimmed().toInt();
    return e;
}

EdfRecording sampleRecording() {
    EdfRecording r;
    r.patientName = QStringLiteral("Li Ming");
    r.start = QDateTime(QDate(2026, 3, 9), QTime(14, 5, 7));
    r.sampleRate = 250;
    r.channelLabels = {QStringLiteral("Fp1"), QStringLiteral("Fp2")};
    QList<double> a, b;
    // At 250 samples a second, 625 samples fill two records and half of a third, which leaves 125
    // samples of padding per signal.
    for (int k = 0; k < 625; ++k) {  // two and a half seconds
        a << 80.0 * std::sin(k * 0.07) + 3.25;
        // This signal stays negative, from -12.5 to -6.26, so its own extremes do not include the
        // zero used for padding.
        b << -12.5 + 0.01 * k;
    }
    r.channels = {a, b};
    return r;
}

}  // namespace

TEST(Edf, HeaderFieldsDescribeTheData) {
    const EdfRecording rec = sampleRecording();
    const Edf e = read(writeEdf(rec));
    ASSERT_EQ(e.ns, 2);
    EXPECT_EQ(e.text(0, 8), QByteArray("0       "));
    EXPECT_EQ(e.trimmed(8, 80), QByteArray("Li_Ming"));
    EXPECT_EQ(e.text(168, 8), QByteArray("09.03.26"));
    EXPECT_EQ(e.text(176, 8), QByteArray("14.05.07"));
    // The header length counts one 256-byte block for the file and one for each of the two
    // signals.
    EXPECT_EQ(e.trimmed(184, 8).toInt(), 256 * 3);
    EXPECT_EQ(e.text(192, 44), QByteArray(44, ' ')) << "plain EDF: no EDF+ mark in the reserved field";
    EXPECT_EQ(e.records(), 3) << "2.5 s in records of 1 s";
    EXPECT_EQ(e.trimmed(244, 8), QByteArray("1"));
    EXPECT_EQ(e.label(0), QByteArray("Fp1"));
    EXPECT_EQ(e.label(1), QByteArray("Fp2"));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(e.signal(i, 96, 8), QByteArray("uV"));
        EXPECT_EQ(e.digMin(i), -32768);
        EXPECT_EQ(e.digMax(i), 32767);
        EXPECT_EQ(e.samplesPerRecord(i), 250);
        EXPECT_LT(e.physMin(i), e.physMax(i));
    }
    // 768 header bytes plus 3 records of 2 signals with 250 two-byte samples: 3768 bytes.
    EXPECT_EQ(e.bytes.size(), 256 * 3 + 3 * 2 * 250 * 2);
    for (char c : e.bytes.left(256 * 3)) ASSERT_TRUE(c >= 32 && c <= 126) << "header must be printable ASCII";
}

TEST(Edf, SamplesReadBackWithinOneStepAndPaddingIsZero) {
    const EdfRecording rec = sampleRecording();
    const Edf e = read(writeEdf(rec));
    for (int i = 0; i < 2; ++i) {
        // One step is the physical distance between neighbouring 16-bit values, the tolerance for
        // rounding to a digital value and back.
        const double step = (e.physMax(i) - e.physMin(i)) / 65535.0;
        for (qsizetype k = 0; k < rec.channels[i].size(); ++k)
            ASSERT_NEAR(e.sample(i, k), rec.channels[i][k], step) << "signal " << i << " sample " << k;
        // Three records hold 750 samples, so indexes 625 to 749 are padding. For signal 1 this
        // passes only if the physical range was stretched to reach zero, since a digital value
        // cannot express anything outside that range.
        for (qsizetype k = rec.channels[i].size(); k < 750; ++k)
            ASSERT_NEAR(e.sample(i, k), 0.0, step) << "padding, signal " << i << " sample " << k;
    }
}

TEST(Edf, AwkwardInputStaysValid) {
    struct Case { const char* what; QList<QList<double>> channels; int rate; };
    // The extremes of a flat line coincide, yet the minimum must still come out below the maximum,
    // or scaling would divide by zero.
    const QList<double> flat(100, 0.0);
    const QList<double> huge{1e12, -1e12, 5};
    const QList<double> tiny{0.0000123, -0.0000456};
    // NAN stands first so that a range search starting from the first sample meets it at once.
    const QList<double> notFinite{NAN, INFINITY, 7.5};
    const Case cases[] = {
        {"flat line", {flat}, 100},
        {"values beyond what 8 characters hold", {huge}, 10},
        {"tiny values", {tiny}, 10},
        {"not finite samples", {notFinite}, 10},
        {"channels of different lengths", {flat, {1, 2, 3}}, 50},
        {"no samples at all", {{}, {}}, 250},
    };
    for (const auto& c : cases) {
        EdfRecording rec;
        rec.sampleRate = c.rate;
        rec.channels = c.channels;
        const Edf e = read(writeEdf(rec));
        ASSERT_EQ(e.ns, c.channels.size()) << c.what;
        qsizetype longest = 0;
        for (const auto& ch : c.channels) longest = std::max(longest, ch.size());
        // Rounds up to whole records: 100 samples at rate 50 give 149 / 50 = 2, and no samples at
        // rate 250 give 249 / 250 = 0, a file of header only.
        const qsizetype records = (longest + c.rate - 1) / c.rate;
        EXPECT_EQ(e.records(), records) << c.what;
        EXPECT_EQ(e.bytes.size(), 256 * (e.ns + 1) + records * e.ns * c.rate * 2) << c.what;
        for (int i = 0; i < e.ns; ++i) {
            EXPECT_LT(e.physMin(i), e.physMax(i)) << c.what;
            EXPECT_FALSE(e.signal(i, 16 + 80 + 8, 8).isEmpty()) << c.what;
            // No labels are set in these cases, so the writer has to number the channels itself,
            // starting at 1.
            EXPECT_EQ(e.label(i), QStringLiteral("EEG %1").arg(i + 1).toLatin1()) << c.what;
        }
        for (char ch : e.bytes.left(256 * (e.ns + 1))) ASSERT_TRUE(ch >= 32 && ch <= 126) << c.what;
    }

    EdfRecording rec;
    rec.channels = {{1.0, 2.0}};
    rec.channels[0] = {5.0, NAN};
    rec.sampleRate = 2;
    const Edf e = read(writeEdf(rec));
    EXPECT_NEAR(e.sample(0, 1), 0.0, 1e-3) << "a sample that is not a number is written as 0";

    // A zero rate or a missing channel list gives no file at all, unlike channels without samples,
    // which still give a header.
    rec.sampleRate = 0;
    EXPECT_TRUE(writeEdf(rec).isEmpty());
    // The rate is made valid again so that the missing channels are the sole reason for the empty
    // result.
    rec.sampleRate = 250;
    rec.channels.clear();
    EXPECT_TRUE(writeEdf(rec).isEmpty());
}

TEST(Edf, ChinesePatientNameIsKeptReversiblyInAscii) {
    EdfRecording rec = sampleRecording();
    // The percent sign in the name has to be escaped too, or decoding could not tell it from an
    // escape. The space becomes an underscore and stays one after decoding.
    rec.patientName = QStringLiteral("张小明 100%");
    const Edf e = read(writeEdf(rec));
    const QByteArray stored = e.trimmed(8, 80);
    EXPECT_EQ(QString::fromUtf8(QByteArray::fromPercentEncoding(stored)), QStringLiteral("张小明_100%"));

    rec.patientName = QString(40, QChar(0x5F20));  // far longer than 80 bytes once encoded
    // This character is three bytes in UTF-8 and so nine characters once escaped. Forty of them
    // would need 360; at most eight whole ones, 72 characters, fit in the field.
    const QByteArray cut = read(writeEdf(rec)).trimmed(8, 80);
    EXPECT_LE(cut.size(), 80);
    EXPECT_EQ(cut.size() % 9, 0) << "never cut inside a character's escapes";
}
