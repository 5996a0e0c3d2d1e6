// Raw EEG recordings written as EDF files (the plain European Data Format, not EDF+).
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace corvani::dev {

struct EdfRecording {
    QString patientName;
    QDateTime start;
    int sampleRate = 250;              // samples per second, every channel
    QStringList channelLabels;         // one per channel; missing labels become "EEG 1", "EEG 2", ...
    QList<QList<double>> channels;     // samples in microvolts, one list per channel
};

// Returns the whole EDF file: a 256-byte main header, 256 bytes per signal, then data records of one
// second each. Samples are 16-bit two's complement, little endian, scaled over each channel's own
// physical range (as written in the header, so readers get the values back within one step); samples
// that are not finite numbers count as 0 µV. A channel shorter than the longest, and the last record,
// are padded with 0 µV.
// Header texts are ASCII as the format requires: the patient name is written percent-encoded (UTF-8)
// when it holds other characters. Returns an empty array when the sample rate is not positive or
// there are no channels.
QByteArray writeEdf(const EdfRecording& recording);

}  // namespace corvani::dev
