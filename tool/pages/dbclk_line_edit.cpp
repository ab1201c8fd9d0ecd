#include "dbclk_line_edit.h"

#include <QMouseEvent>

QDBClkLineEdit::QDBClkLineEdit(QWidget *parent) : QLineEdit(parent) {}

void QDBClkLineEdit::showList(const QList<QByteArray> &values)
{
    m_values = values;
    QString text;
    for (const QByteArray &value : values) {
        text += QString::fromLocal8Bit(value);
        text += QStringLiteral("; ");
    }
    setText(text);
    // Show the first IDs rather than the end of a long list.
    setCursorPosition(0);
}

void QDBClkLineEdit::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        emit doubleclicked(this);
    }
    // The double-click then reaches the line edit as an ordinary press.
    QLineEdit::mousePressEvent(event);
}
