#pragma once
// One drawing of the reception history, for the history view and for the
// picture of a whole recording alike: dT of every telegram (marked by the
// decoder that found it, hollow when it was found late), dF and SNR over
// time, one above the other on a common time axis, and every clock setting
// as a line across all three.
#include <QRect>
#include <QString>

#include "history/ReceptionHistory.h"

class QPainter;

namespace app {

struct HistoryScene {
    QString Title;
    history::Record Record;
    // The time axis, seconds since 1970 on the program's clock; labelled in
    // local time.
    double From = 0, To = 0;
};

// The scene for a record: its whole stretch, at least a minute, ending at
// `now` when given (a running program), else where the record ends.
HistoryScene SceneOf(history::Record record, const QString& title, double now = 0);

// dT on a scale that shows seconds and tenths of a millisecond alike: linear
// within 1 ms, logarithmic beyond; the position in decades of milliseconds,
// with its sign.
double DtScale(double seconds);

void DrawHistory(QPainter& painter, const QRect& area, const HistoryScene& scene);

// The scene as a PNG picture of 1100 x 720; false when it cannot be written.
bool WriteHistoryPicture(const HistoryScene& scene, const QString& path);

}  // namespace app
