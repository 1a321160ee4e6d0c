#pragma once

// What the firmware dialog tests share: every question box and open-file
// dialog answered from a timer, a release server on loopback whose files a
// test sets, and the widgets of a dialog by what they show.

#include "sim/tileserver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QHash>
#include <QLabel>
#include <QMessageBox>
#include <QNetworkProxy>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace kivotest {

// Answers every message box with `answer` and every open-file dialog with
// `file` (empty: cancel), recording what the boxes said.
class ModalAnswers
{
public:
    explicit ModalAnswers(QMessageBox::StandardButton answer = QMessageBox::Yes)
        : answer(answer)
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }

    QMessageBox::StandardButton answer;
    QString file;
    QStringList titles;
    QStringList texts;
    QList<Qt::TextFormat> formats;
    int fileDialogs = 0;

private:
    void poll()
    {
        QWidget *w = QApplication::activeModalWidget();
        if (auto *box = qobject_cast<QMessageBox *>(w)) {
            titles << box->windowTitle();
            texts << box->text();
            formats << box->textFormat();
            QAbstractButton *b = box->button(answer);
            if (!b)
                b = box->buttons().value(0);
            b->click();
        } else if (auto *dialog = qobject_cast<QFileDialog *>(w)) {
            ++fileDialogs;
            if (file.isEmpty()) {
                dialog->reject();
            } else {
                dialog->selectFile(file);
                static_cast<QDialog *>(dialog)->accept(); // public through the base
            }
        }
    }

    QTimer m_timer;
};

// Release files on a loopback server, by path; a missing path is a 404.
struct ReleaseServer
{
    ReleaseServer()
    {
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
        server.setHandler([this](const QString &path) {
            TileServer::Response r;
            if (!files.contains(path)) {
                r.status = 404;
                r.body = "Not found";
                return r;
            }
            return files.value(path);
        });
        server.listen();
    }
    void set(const QString &path, const QByteArray &body, int status = 200)
    {
        TileServer::Response r;
        r.status = status;
        r.body = body;
        r.contentType = "application/octet-stream";
        files.insert(path, r);
    }
    QString url(const QString &folder) const { return server.baseUrl() + folder; }
    int count(const QString &path) const { return server.requestCount(path); }

    TileServer server;
    QHash<QString, TileServer::Response> files;
};

inline QPushButton *buttonWithText(QWidget *root, const QString &text)
{
    for (QPushButton *b : root->findChildren<QPushButton *>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

// Every value a progress bar took, in order, repeats dropped.
struct ProgressTrail
{
    explicit ProgressTrail(QProgressBar *bar)
    {
        QObject::connect(bar, &QProgressBar::valueChanged, [this](int v) {
            if (values.isEmpty() || values.last() != v)
                values << v;
        });
    }
    QList<int> values;
};

} // namespace kivotest
