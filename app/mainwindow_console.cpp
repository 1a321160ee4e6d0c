// The main window's log console, error box, live-data slots and frame events.

#include "app/mainwindow.h"

#include "app/consolelog.h"
#include "core/velarccontroller.h"
#include "kivoui/titlebar.h"

#include <QEvent>
#include <QMessageBox>
#include <QAbstractButton>
#include <QPushButton>
#include <QTextEdit>

void MainWindow::onLogMessage(QtMsgType type, const QString &message)
{
    if (!m_console)
        return;
    m_consoleFeed->append(velarc::console::logLine(type, message));
}

void MainWindow::onReceiverDataReceived(const QString &line)
{
    if (!m_console)
        return;
    m_consoleFeed->append(velarc::console::receiveLine(line));
}

void MainWindow::onTelemetryReceived(const QByteArray &data)
{
    // Every raw chunk of the transmitter port arrives here: nothing to do
    // without a console.
    if (!m_console)
        return;
    m_consoleFeed->append(velarc::console::receiveLine(velarc::console::hexBytes(data)));
}

void MainWindow::onClearConsole()
{
    if (m_console)
        m_consoleFeed->clear();
}

void MainWindow::onToggleDebugPanel()
{
    m_debugShown = !m_debugShown;
    if (m_debugCard)
        m_debugCard->setVisible(m_debugShown);
    if (auto *button = findChild<QAbstractButton *>(QStringLiteral("toggleDebugBtn")))
        button->setText(m_debugShown ? tr("Hide debug console") : tr("Debug console"));
}

void MainWindow::onError(const QString &error)
{
    if (m_suppressErrors)
        return;
    updateUiState();
    auto *box = new QMessageBox(QMessageBox::Warning, tr("Velarc Error"), error, QMessageBox::Ok, this);
    // Device names and peer replies end up in these texts: never markup.
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->open();
}

bool MainWindow::nativeEvent(const QByteArray &eventType, void *message, qintptr *result)
{
    // On Linux the frame is handled by the title bar (move, maximise) and
    // the frame resizer (edges); no native message needs an answer here.
    return QMainWindow::nativeEvent(eventType, message, result);
}

void MainWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && m_titleBar)
        m_titleBar->updateMaximizeButton();
}
