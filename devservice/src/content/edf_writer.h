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
    QStringList channelLabels;         // one per channel
    QList<QList<double>> channels;     // samples in microvolts, one list per channel
};

// Returns the whole EDF file: a 256-byte main header, 256 bytes per signal, then data records of one
// second each (the last one padded with zeros). Samples are 16-bit two's complement, little endian,
// scaled over each channel's own physical range. Channels shorter than the longest are padded.
QByteArray writeEdf(const EdfRecording& recording);

}  // namespace corvani::dev
