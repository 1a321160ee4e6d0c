/*
 * Polls for an active modal widget and, when it is a message box or an input box, copies what it
 * shows into a record and runs the given action on it. A modal exec() blocks the test's own code
 * but keeps an event loop running, and that loop is what fires the timer. Create the object before
 * the call that opens the box. It answers one box only, since the timer stops at the first match.
 */
#pragma once

// Answers the next message box or input box that opens, from a timer, and
// records what it showed. Lives on the stack of a test; stops when destroyed.

#include <QAbstractButton>
#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QString>
#include <QTimer>

#include <functional>

namespace kivotest {

struct ModalSeen
{
    int count = 0;
    QString kind; // "message" or "input"
    QString title;
    QString text; // message text or input label
    QString value; // input box: its preset text
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
};

class ModalAnswer
{
public:
    using Action = std::function<void(QWidget *)>;

    explicit ModalAnswer(Action action)
        : m_action(std::move(action))
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }

    const ModalSeen &seen() const { return m_seen; }

    // Actions.
    static Action click(QMessageBox::StandardButton which)
    {
        return [which](QWidget *w) {
            if (auto *box = qobject_cast<QMessageBox *>(w))
                box->button(which)->click();
        };
    }
    static Action type(const QString &text)
    {
        return [text](QWidget *w) {
            if (auto *box = qobject_cast<QInputDialog *>(w)) {
                box->setTextValue(text);
                box->accept();
            }
        };
    }
    static Action cancel()
    {
        return [](QWidget *w) {
            if (auto *box = qobject_cast<QDialog *>(w))
                box->reject();
        };
    }

private:
    void poll()
    {
        QWidget *w = QApplication::activeModalWidget();
        auto *message = qobject_cast<QMessageBox *>(w);
        auto *input = qobject_cast<QInputDialog *>(w);
        // Also taken when no modal widget is open, as the casts then give null. The timer keeps
        // running past other kinds of modal widget.
        if (!message && !input)
            return;
        // Stopped before the action, which may run an event loop of its own in which another tick
        // would poll the same box again.
        m_timer.stop();
        ++m_seen.count;
        m_seen.title = w->windowTitle();
        if (message) {
            m_seen.kind = QStringLiteral("message");
            m_seen.text = message->text();
            m_seen.icon = message->icon();
            m_seen.buttons = message->standardButtons();
        } else {
            m_seen.kind = QStringLiteral("input");
            m_seen.text = input->labelText();
            m_seen.value = input->textValue();
        }
        m_action(w);
    }

    Action m_action;
    QTimer m_timer;
    ModalSeen m_seen;
};

} // namespace kivotest
