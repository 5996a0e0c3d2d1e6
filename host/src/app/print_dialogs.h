#pragma once
// What every print asks the operator before anything goes to a printer: whether there is a queue at
// all, which queue and how (the system print dialog), and, for the A4 forms, whether to go on when
// the queue's paper is not A4. Test variants learn of each question in the event log ("dialog print
// <buttons>", "dialog paper <text>") once it is on screen; their test driver answers it.
#include <QString>

#include <functional>

class QPrinter;
class QWidget;

namespace corvani::printDialogs {

using Record = std::function<void(const QString&)>;

// The print system knows at least one queue.
bool anyQueue();

// The system print dialog for `printer`; true when the operator chose to print.
bool choose(QPrinter& printer, QWidget* parent, bool pageRange, const Record& record);

// The paper `printer` is set to, when it is not A4: the operator is told before anything is printed
// and chooses whether to go on. True to go on (also when the paper is A4).
bool acceptPaper(const QPrinter& printer, QWidget* parent, const Record& record);

}  // namespace corvani::printDialogs
