#include "app/print_dialogs.h"

#include "app/test_driver.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

namespace corvani::printDialogs {
namespace {

// Runs the dialog; once it is on screen the event log gets `what` and the texts of its buttons.
int execRecorded(QDialog& dialog, const QString& what, const Record& record) {
    if (record) {
        QTimer::singleShot(0, &dialog, [&dialog, what, record] {
            QStringList buttons;
            for (auto* button : dialog.findChildren<QAbstractButton*>())
                if (button->isVisible() && !button->text().isEmpty()) buttons << TestDriver::buttonText(button->text());
            record(what + QLatin1Char(' ') + buttons.join(QLatin1Char('|')));
        });
    }
    return dialog.exec();
}

}  // namespace

bool anyQueue() { return !QPrinterInfo::availablePrinterNames().isEmpty(); }

bool choose(QPrinter& printer, QWidget* parent, bool pageRange, const Record& record) {
    QPrintDialog dialog(&printer, parent);
    if (pageRange) dialog.setOption(QAbstractPrintDialog::PrintPageRange);
    return execRecorded(dialog, QStringLiteral("dialog print"), record) == QDialog::Accepted;
}

bool acceptPaper(const QPrinter& printer, QWidget* parent, const Record& record) {
    const QPageSize paper = printer.pageLayout().pageSize();
    if (paper.id() == QPageSize::A4) return true;
    const QString text = QStringLiteral("打印机纸张不是A4（%1：%2）。表单按A4原大打印，不会缩小；请在打印机中放入A4纸后继续。")
                             .arg(printer.printerName(), paper.name());
    QMessageBox box(QMessageBox::Warning, QStringLiteral("打印"), text, QMessageBox::NoButton, parent);
    QPushButton* go = box.addButton(QStringLiteral("继续打印"), QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    box.setDefaultButton(go);
    execRecorded(box, QStringLiteral("dialog paper ") + text, record);
    return box.clickedButton() == go;
}

}  // namespace corvani::printDialogs
