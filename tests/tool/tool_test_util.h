#pragma once
// Helpers shared by the tool's widget tests: the application object, temporary copies of
// settings files, reading bytes, normalising a file with the operator alone, and answering
// the modal message boxes the tool opens.

#include <QAbstractButton>
#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#include "cfg_file_operator.h"

namespace tool_test
{
// The one QApplication of a test program (offscreen platform from the test environment).
inline void ensureApp()
{
    if (QApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "tool_test";
        static char *argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
}

inline QString sourcePath(const QString &relative)
{
    const QByteArray root = qgetenv("PYX_SOURCE_DIR");
    return QDir(root.isEmpty() ? QStringLiteral(PYX_TOOL_TEST_SOURCE_DIR) : QString::fromLocal8Bit(root))
        .filePath(relative);
}

inline QString binaryPath(const QString &relative)
{
    const QByteArray root = qgetenv("PYX_BINARY_DIR");
    return QDir(root.isEmpty() ? QStringLiteral(PYX_TOOL_TEST_BINARY_DIR) : QString::fromLocal8Bit(root))
        .filePath(relative);
}

inline QString formsFixture()
{
    return sourcePath(QStringLiteral("tests/tool/data/pyxcfg_forms.ini"));
}

inline QByteArray readBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QByteArray();
    }
    return file.readAll();
}

inline bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A temporary folder holding copies of settings files.
class TempFiles
{
public:
    TempFiles() { ensureApp(); }
    bool ok() const { return m_dir.isValid(); }
    // Copies bytes into a new file of the folder and returns its path.
    QString add(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(name);
        writeBytes(path, bytes);
        return path;
    }

private:
    QTemporaryDir m_dir;
};

// What the command line's normalize does: load every known key and write them all back.
inline QByteArray normalized(TempFiles &files, const QByteArray &bytes)
{
    const QString path = files.add(QStringLiteral("normalize.ini"), bytes);
    CCfgFileOperator op(QFile::encodeName(path).toStdString());
    op.LoadAll();
    op.SaveFile();
    op.ClearAll();
    return readBytes(path);
}

// Answers the next modal message boxes, in order, with the given buttons once each is shown,
// remembering their titles, texts and buttons. Arm it before the call that opens the first.
class MessageBoxAnswer
{
public:
    struct Box
    {
        QString title;
        QString text;
        QMessageBox::StandardButtons buttons;
    };

    MessageBoxAnswer(std::initializer_list<QMessageBox::StandardButton> answers) : m_answers(answers)
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }
    explicit MessageBoxAnswer(QMessageBox::StandardButton answer) : MessageBoxAnswer({answer}) {}

    const QList<Box> &boxes() const { return m_boxes; }
    // The first box.
    bool seen() const { return !m_boxes.isEmpty(); }
    QString title() const { return seen() ? m_boxes.first().title : QString(); }
    QString text() const { return seen() ? m_boxes.first().text : QString(); }
    QMessageBox::StandardButtons buttons() const
    {
        return seen() ? m_boxes.first().buttons : QMessageBox::NoButton;
    }

private:
    void poll()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible() || box == m_last) {
            return;
        }
        m_last = box;
        m_boxes.append(Box{box->windowTitle(), box->text(), box->standardButtons()});
        const QMessageBox::StandardButton answer = m_answers.value(m_boxes.size() - 1, QMessageBox::NoButton);
        if (m_boxes.size() >= m_answers.size()) {
            m_timer.stop();
        }
        QAbstractButton *button = box->button(answer);
        if (button != nullptr) {
            button->click();
        } else {
            box->reject();
        }
    }

    QTimer m_timer;
    QList<QMessageBox::StandardButton> m_answers;
    QList<Box> m_boxes;
    QPointer<QMessageBox> m_last;
};

// Runs action once on the next modal widget of type W (a dialog run with exec()), from the
// event loop that the modal dialog runs. Arm it before the call that opens the dialog.
template <typename W> class OnModal
{
public:
    explicit OnModal(std::function<void(W *)> action) : m_action(std::move(action))
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto *widget = qobject_cast<W *>(QApplication::activeModalWidget());
            if (widget == nullptr || !widget->isVisible()) {
                return;
            }
            m_timer.stop();
            m_ran = true;
            m_action(widget);
        });
        m_timer.start();
    }
    bool ran() const { return m_ran; }

private:
    QTimer m_timer;
    std::function<void(W *)> m_action;
    bool m_ran = false;
};
} // namespace tool_test
